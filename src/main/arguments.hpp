#pragma once

// Reading a command's arguments by key, with the reasons the page is shown when one cannot be
// read. Reasons reach the page wrapped by `invalid_args`.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/outcome.hpp"
#include "shell/shell.hpp"

namespace veldrin_desktop {

// How a value found is named in type and value errors: "unit value", "boolean `true`",
// "integer `-1`", "floating point `16.0`", "string \"a\"", "sequence", "map".
std::string describe_value(const nlohmann::json& value);

// The value under `key`; fails when the call carries a bytes payload or lacks the key
// (arguments that are not an object have no keys).
Outcome<const nlohmann::json*> find_argument(const shell::InvokeBody& body,
                                             std::string_view command, std::string_view key);

// A text argument, copied.
Outcome<std::string> read_text_argument(const shell::InvokeBody& body, std::string_view command,
                                        std::string_view key);

// "invalid args `key` for command `command`: reason"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace veldrin_desktop
