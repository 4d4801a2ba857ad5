#pragma once

// Which addresses belong to this shell: its page origin and its command origin, each exactly
// "<scheme>://localhost" with no user part and no port. Everything else is someone else's.

#include <string_view>

namespace veldrin_desktop::shell::gtk {

// True when `uri` is an address under "<scheme>://localhost/", with nothing between "//" and
// the host and no port. The scheme is compared exactly, as WebKit hands it over in lower case.
bool is_own_address(std::string_view uri, std::string_view scheme);

// True for an address of our own page files (the page scheme on localhost).
bool is_page_address(std::string_view uri);

}  // namespace veldrin_desktop::shell::gtk
