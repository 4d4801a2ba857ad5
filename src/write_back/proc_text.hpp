#pragma once

// What the helper reads from /proc about other processes, parsed from the text alone.

#include <optional>
#include <string_view>

namespace veldrin_desktop::write_back {

// The open flags on the `flags:` line of /proc/PID/fdinfo/N (octal); none without a sound one.
std::optional<unsigned> fdinfo_flags(std::string_view fdinfo);

// Whether a descriptor opened with these flags can write.
bool flags_allow_writing(unsigned flags);

}  // namespace veldrin_desktop::write_back
