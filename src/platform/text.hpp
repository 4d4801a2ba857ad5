#pragma once

// Text helpers shared by every reader of child-process output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

// Strict UTF-8 check. Fails with "invalid utf-8 sequence of {} bytes from index {}" (the bytes of
// the longest prefix of a valid sequence plus the one that broke it) or, when the input ends inside
// a sequence that is valid so far, "incomplete utf-8 byte sequence from index {}".
Outcome<std::string_view> check_utf8(std::string_view bytes);

// Each maximal invalid subsequence becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Removes the Unicode White_Space characters from both ends of valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// An optional single '+', then one or more ASCII digits and nothing else, at most the type's
// largest value (leading zeros allowed).
std::optional<std::uint64_t> parse_u64_decimal(std::string_view text);
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace veldrin_desktop
