#pragma once

// The page scheme: the web view asks it for the application's page files, which it serves from
// the embedded assets under the application's content-security policy.

#include <webkit2/webkit2.h>

#include <string>

namespace veldrin_desktop::shell::gtk {

// The start of every address of our own pages: the page origin and "/".
extern const std::string page_prefix;

// The handler of the page scheme; `data` is the shell's `Shell` record.
void on_page_request(WebKitURISchemeRequest* request, gpointer data);

}  // namespace veldrin_desktop::shell::gtk
