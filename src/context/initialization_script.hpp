#pragma once

// The script that the window shell injects into every page before the page's own scripts run.
// Its SHA-256 is the global script hash of the embedded page files; both come from the same
// generated table, so the hash always belongs to the script that is injected.

#include <string_view>

namespace veldrin_desktop {

std::string_view initialization_script();

}  // namespace veldrin_desktop
