#pragma once

// The small programs that ship with Veldrin (such as the disk query): how the program finds them,
// so that it works when started directly (from the build tree, from an installed prefix or from a
// desktop menu, with no wrapper and no change to PATH), and how one of them says it failed.

#include <cstdio>
#include <string>
#include <string_view>

namespace veldrin_desktop {

// The program to start for `name`: the bare name when a program of that name is on PATH (so a
// test can put a fake first), else the one beside the running executable, else the one in the
// install's libexec folder (<prefix>/libexec/veldrin beside <prefix>/bin). When none exists the
// bare name, so that starting it fails with the usual text.
std::string locate_helper_program(std::string_view name);

// A helper program's failure: one line on standard error, "PROGRAM: REASON"; exit code 1.
inline int refuse(const char* program, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
  return 1;
}

}  // namespace veldrin_desktop
