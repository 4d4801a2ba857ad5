#pragma once

// Keeps a web view on our own pages: every navigation of any of its frames to an address that is
// not one of our page files is refused, redirects included, and no new window is ever opened.

#include <webkit2/webkit2.h>

namespace veldrin_desktop::shell::gtk {

void guard_navigation(WebKitWebView* view);

}  // namespace veldrin_desktop::shell::gtk
