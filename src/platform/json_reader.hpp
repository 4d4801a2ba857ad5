#pragma once

// Reads one whole JSON text into a value tree.

#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

// The text must be exactly one JSON value (white space around it allowed). Fails with
// "{message} at line {line} column {column}", e.g. "trailing characters at line 1 column 5";
// line and column are 1-based and count bytes.
Outcome<nlohmann::json> parse_json(std::string_view text);

}  // namespace veldrin_desktop
