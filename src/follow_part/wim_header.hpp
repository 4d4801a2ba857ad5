#pragma once

// The fixed header at the start of a WIM file, and whether it is the header wimlib writes last:
// while a part is written it holds a placeholder, and the final one replaces it as the last write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veldrin_desktop::follow_part {

inline constexpr std::size_t WIM_HEADER_BYTES = 208;

using WimHeader = std::array<std::byte, WIM_HEADER_BYTES>;

// A header whose write is over: the WIM magic and size, the write-in-progress flag clear, and the
// blob table and a non-empty XML data both within a file of `file_size` bytes.
bool is_final_header(std::span<const std::byte, WIM_HEADER_BYTES> header, std::uint64_t file_size);

}  // namespace veldrin_desktop::follow_part
