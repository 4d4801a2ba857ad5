/*
 * Builds a complete WebKit scheme response from an in-memory body. The body is wrapped in bytes
 * and a memory stream, then given a status, a content type and a header set, and handed to the
 * request in one step.
 */
#include "shell/gtk/scheme_response.hpp"

#include <libsoup/soup.h>

namespace veldrin_desktop::shell::gtk {

void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::string_view body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  // Only the numeric status is set, with no reason phrase of its own.
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them, not from the call above.
  soup_message_headers_replace(soup_headers, "Content-Type", content_type);
  // Extra headers are appended after Content-Type, so a repeated name adds a second value rather
  // than replacing the first.
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's own references are dropped here, after finishing has handed the response
  // to the request.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace veldrin_desktop::shell::gtk
