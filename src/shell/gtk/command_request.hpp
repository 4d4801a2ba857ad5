#pragma once

// What the command scheme takes from a request before the call goes to the shell's core: the
// command name from the address, and the body, read only up to a bound.

#include <gio/gio.h>

#include <cstddef>
#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop::shell::gtk {

// Far above any real call: the largest arguments the page sends are two paths.
inline constexpr std::size_t MAX_COMMAND_BODY = 4 * 1024 * 1024;

// The command name of a request path "/NAME", NAME percent-encoded. Fails when NAME does not
// decode to UTF-8 text without a NUL.
Outcome<std::string> command_name_from_path(const char* path);

// Reads `body` to its end, or fails as soon as it holds more than `limit` bytes or a read fails.
// A request without a body (null) has an empty one.
Outcome<std::string> read_command_body(GInputStream* body, std::size_t limit);

}  // namespace veldrin_desktop::shell::gtk
