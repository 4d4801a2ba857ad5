#pragma once

// Finds the small programs that ship with Veldrin (such as the disk query), so that the program
// works when started directly: from the build tree, from an installed prefix or from a desktop
// menu, with no wrapper and no change to PATH.

#include <string>
#include <string_view>

namespace veldrin_desktop {

// The program to start for `name`: the bare name when a program of that name is on PATH (so a
// test can put a fake first), else the one beside the running executable, else the one in the
// install's libexec folder (<prefix>/libexec/veldrin beside <prefix>/bin). When none exists the
// bare name, so that starting it fails with the usual text.
std::string locate_helper_program(std::string_view name);

}  // namespace veldrin_desktop
