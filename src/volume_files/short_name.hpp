#pragma once

// The name of a short (8.3) directory entry, and the checksum that ties long-name entries to it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veldrin_desktop::volume_files {

// The name as FAT shows it, in UTF-8: the base and the extension without their padding, joined by
// a dot when there is an extension; each lower-cased when its bit of `case_bits` (byte 12 of the
// entry: 0x08 the base, 0x10 the extension) asks; a first byte 0x05 stands for 0xE5. Bytes from
// 0x80 on are read in code page 850, the one mtools writes names in unless told otherwise, so a
// name it keeps as a short name alone, such as "é.txt", reads back as it was given. Nothing when
// the bytes make no name: a blank base, or a character no short name may hold (a control
// character, or one of "*+,./:;<=>?[\]|), which could also not be printed as a path.
std::optional<std::string> short_name_text(std::span<const std::byte, 11> name,
                                           std::uint8_t case_bits);

// The checksum of the entry's 11 name bytes as they are stored, which every long-name entry of
// the same file repeats.
std::uint8_t short_name_checksum(std::span<const std::byte, 11> name);

}  // namespace veldrin_desktop::volume_files
