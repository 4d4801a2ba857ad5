#include "shell/gtk/own_address.hpp"

#include <glib.h>

#include <string>

#include "context/security_policy.hpp"

namespace veldrin_desktop::shell::gtk {

bool is_own_address(std::string_view uri, std::string_view scheme) {
  // Parsed as it stands: a percent-escape in the path is no reason to doubt the host.
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed)
    return false;
  const char* host = g_uri_get_host(parsed);
  bool own = std::string_view(g_uri_get_scheme(parsed)) == scheme && host &&
             std::string_view(host) == "localhost" && g_uri_get_userinfo(parsed) == nullptr &&
             g_uri_get_port(parsed) == -1;
  g_uri_unref(parsed);
  return own;
}

bool is_page_address(std::string_view uri) {
  return is_own_address(uri, PAGE_SCHEME);
}

}  // namespace veldrin_desktop::shell::gtk
