/*
 * Serves the page scheme. Each request's address goes to `answer_page_request` with the shell's
 * embedded assets and policy, and the result is handed to `finish` as it stands.
 */
#include "shell/gtk/page_scheme.hpp"

#include <string_view>

#include "context/security_policy.hpp"
#include "shell/gtk/page_response.hpp"
#include "shell/gtk/scheme_response.hpp"
#include "shell/gtk/shell_record.hpp"

namespace veldrin_desktop::shell::gtk {

// The page origin with a trailing slash; `run_gtk_shell` appends the window's url to it to form
// the first address loaded.
const std::string page_prefix = std::string(PAGE_ORIGIN) + "/";

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Dereferenced without a check because `run_gtk_shell` refuses to start without a policy.
  const std::string& policy = *shell->context.config.app.security.csp;
  PageResponse response = answer_page_request(*shell->context.assets, policy,
                                              webkit_uri_scheme_request_get_uri(request));
  std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  finish(request, response.status, response.content_type.c_str(), body, response.headers);
}

}  // namespace veldrin_desktop::shell::gtk
