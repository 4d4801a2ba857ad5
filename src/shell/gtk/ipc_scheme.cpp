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
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/scheme_response.hpp"
#include "shell/gtk/shell_record.hpp"
#include "shell/gtk/ui_thread.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

// Local only for our own page: the web view shows a page of our origin, and the request (when it
// names its origin) comes from that origin too, not from a frame of another one.
PageOrigin origin_of(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!page || !g_str_has_prefix(page, page_prefix.c_str()))
    return PageOrigin::Remote;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin && std::string_view(origin) != PAGE_ORIGIN)
    return PageOrigin::Remote;
  return PageOrigin::Local;
}

std::vector<std::pair<std::string, std::string>> cors_headers() {
  return {{"Access-Control-Allow-Origin", std::string(PAGE_ORIGIN)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type"},
          {"Cache-Control", "no-store"}};
}

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body)
    return {};
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice(sink, body,
                         static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                               G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                         nullptr, nullptr);
  auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
  std::string text(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                   g_memory_output_stream_get_data_size(memory));
  g_object_unref(sink);
  g_object_unref(body);
  return text;
}

void answer(WebKitURISchemeRequest* request, bool ok, const std::string& text) {
  finish(request, ok ? 200 : 400, ok ? "application/json" : "text/plain", text, cors_headers());
}

}  // namespace

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "OPTIONS") == 0) {
    finish(request, 204, "text/plain", "", cors_headers());
    return;
  }
  if (!is_local_host(request) || g_strcmp0(method, "POST") != 0) {
    answer(request, false, "the command bridge takes POST requests to " + std::string(IPC_ORIGIN));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* unescaped = g_uri_unescape_string(path && *path == '/' ? path + 1 : "", nullptr);
  if (!unescaped) {
    answer(request, false, "the command name is not valid percent-encoded text");
    return;
  }
  std::string name(unescaped);
  g_free(unescaped);

  std::string text = read_body(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  InvokeBody body;
  if (type && g_ascii_strcasecmp(type, "application/octet-stream") == 0) {
    body = std::vector<std::uint8_t>(text.begin(), text.end());
  } else if (text.empty()) {
    body = Json::object();
  } else {
    auto parsed = parse_json(text);
    if (!parsed) {
      answer(request, false, std::move(parsed).error());
      return;
    }
    body = std::move(parsed).value();
  }

  CallSource source{origin_of(request), shell->config->label, shell->config->label};
  g_object_ref(request);
  shell->core->invoke(std::move(name), std::move(body), source,
                      [request](bool ok, std::string reply) {
                        // Answers may come from any thread; the web view takes them on its own.
                        run_on_ui_thread([request, ok, reply = std::move(reply)] {
                          answer(request, ok, reply);
                          g_object_unref(request);
                        });
                      });
}

}  // namespace veldrin_desktop::shell::gtk
