#pragma once

// Reads of the part at an offset, with the part's name in every failure, and the failure of a
// part found shorter than what was sent of it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop::follow_part {

// What is read at once: few system calls, and little held in memory.
inline constexpr std::size_t CHUNK_BYTES = 1 << 20;

// Fills `into` from byte `at` on, fewer bytes only where the file ends: the count read.
Outcome<std::size_t> read_at(int fd, const std::string& name, std::uint64_t at,
                             std::span<std::byte> into);

std::string shrank(const std::string& name, std::uint64_t size, std::uint64_t sent);

}  // namespace veldrin_desktop::follow_part
