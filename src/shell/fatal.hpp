#pragma once

// Start-up faults that no user action can repair end the process at once, with one line on
// standard error and the exit code of an aborted start.

#include <string>
#include <string_view>
#include <typeinfo>

namespace veldrin_desktop::shell {

inline constexpr int FATAL_EXIT_CODE = 101;

[[noreturn]] void fatal_exit(std::string_view message);

// The type's name as C++ source spells it, e.g. "veldrin_desktop::Shared".
std::string readable_type_name(const std::type_info& type);

}  // namespace veldrin_desktop::shell
