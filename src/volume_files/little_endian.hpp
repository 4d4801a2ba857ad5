/*
 * Reads unsigned 8-, 16- and 32-bit little-endian values at a byte offset into a span, building
 * each wider value from two narrower ones.
 */
#pragma once

// Little-endian numbers inside FAT structures.

#include <cstddef>
#include <cstdint>
#include <span>

namespace veldrin_desktop::volume_files {

inline std::uint32_t le8(std::span<const std::byte> bytes, std::size_t at) {
  return std::to_integer<std::uint32_t>(bytes[at]);
}
inline std::uint32_t le16(std::span<const std::byte> bytes, std::size_t at) {
  return le8(bytes, at) | le8(bytes, at + 1) << 8;
}
inline std::uint32_t le32(std::span<const std::byte> bytes, std::size_t at) {
  // The bytes 01 02 03 04 read as 0x04030201.
  return le16(bytes, at) | le16(bytes, at + 2) << 16;
}

}  // namespace veldrin_desktop::volume_files
