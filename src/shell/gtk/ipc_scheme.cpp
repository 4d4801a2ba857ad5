#include "shell/gtk/ipc_scheme.hpp"

#include <libsoup/soup.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/security_policy.hpp"
#include "platform/json_reader.hpp"
#include "shell/app_core.hpp"
#include "shell/gtk/command_request.hpp"
#include "shell/gtk/own_address.hpp"
#include "shell/gtk/scheme_response.hpp"
#include "shell/gtk/shell_record.hpp"
#include "shell/gtk/ui_thread.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

// Local only for our own page: the view shows a page of our origin and the request says it comes
// from that origin. A request without an Origin (a no-cors call), with "null" (an error page, a
// sandboxed frame) or with another origin comes from someone else.
PageOrigin origin_of(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!page || !is_page_address(page))
    return PageOrigin::Remote;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (!origin || std::string_view(origin) != PAGE_ORIGIN)
    return PageOrigin::Remote;
  return PageOrigin::Local;
}

std::vector<std::pair<std::string, std::string>> cors_headers() {
  return {{"Access-Control-Allow-Origin", std::string(PAGE_ORIGIN)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type"},
          {"Cache-Control", "no-store"}};
}

void answer(WebKitURISchemeRequest* request, bool ok, const std::string& text) {
  finish(request, ok ? 200 : 400, ok ? "application/json" : "text/plain", text, cors_headers());
}

Outcome<InvokeBody> body_of(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  auto text = read_command_body(stream, MAX_COMMAND_BODY);
  if (stream)
    g_object_unref(stream);
  if (!text)
    return fail(std::move(text).error());
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  if (type && g_ascii_strcasecmp(type, "application/octet-stream") == 0)
    return InvokeBody(std::vector<std::uint8_t>(text.value().begin(), text.value().end()));
  if (text.value().empty())
    return InvokeBody(Json::object());
  auto parsed = parse_json(text.value());
  if (!parsed)
    return fail(std::move(parsed).error());
  return InvokeBody(std::move(parsed).value());
}

}  // namespace

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "OPTIONS") == 0) {
    finish(request, 204, "text/plain", "", cors_headers());
    return;
  }
  if (!is_own_address(webkit_uri_scheme_request_get_uri(request), IPC_SCHEME) ||
      g_strcmp0(method, "POST") != 0) {
    answer(request, false, "the command bridge takes POST requests to " + std::string(IPC_ORIGIN));
    return;
  }
  auto name = command_name_from_path(webkit_uri_scheme_request_get_path(request));
  if (!name) {
    answer(request, false, name.error());
    return;
  }

  // Nothing of a call that the table refuses is read, let alone parsed.
  CallSource source{origin_of(request), shell->config->label, shell->config->label};
  if (auto allowed = check_permission(shell->context.permissions.table, name.value(), source);
      !allowed) {
    answer(request, false, allowed.error());
    return;
  }
  auto body = body_of(request);
  if (!body) {
    answer(request, false, body.error());
    return;
  }

  g_object_ref(request);
  shell->core->invoke(std::move(name).value(), std::move(body).value(), source,
                      [request](bool ok, std::string reply) {
                        // Answers may come from any thread; the web view takes them on its own.
                        run_on_ui_thread([request, ok, reply = std::move(reply)] {
                          answer(request, ok, reply);
                          g_object_unref(request);
                        });
                      });
}

}  // namespace veldrin_desktop::shell::gtk
