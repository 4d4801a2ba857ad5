#pragma once

// Path rules of the platform the program runs on.

#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

bool path_is_absolute(std::string_view path);

// `rest` appended to `base` with one separator; an absolute `rest` replaces `base`.
std::string path_join(std::string_view base, std::string_view rest);

// Fails with the system error text alone.
Outcome<std::string> current_directory();

// The text after the last dot of the final component; none when that component has no dot, or
// its only dot is its first character, or it is "..".
std::optional<std::string_view> path_extension(std::string_view path);

}  // namespace veldrin_desktop
