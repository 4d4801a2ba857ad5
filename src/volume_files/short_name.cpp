#include "volume_files/short_name.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "volume_files/utf8.hpp"

namespace veldrin_desktop::volume_files {

namespace {

// Code page 850 from 0x80 on.
constexpr std::array<char32_t, 128> kHighCharacters = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // 0xB0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // 0xC8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // 0xD0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // 0xD8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // 0xE0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // 0xE8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // 0xF0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

constexpr std::uint8_t kLowerBase = 0x08;
constexpr std::uint8_t kLowerExtension = 0x10;

bool forbidden(std::uint8_t byte) {
  return byte < 0x20 || std::string_view("\"*+,./:;<=>?[\\]|").find(static_cast<char>(byte)) !=
                            std::string_view::npos;
}

char32_t lower(char32_t c) {
  // Code page 850's capitals are A to Z and those of Latin-1, whose small letters lie 0x20 on.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return c + 0x20;
  return c;
}

// Appends `part` without its padding spaces; false when it holds a forbidden byte.
bool append_part(std::span<const std::byte> part, bool lower_case, std::string& text) {
  std::size_t length = part.size();
  while (length > 0 && part[length - 1] == std::byte{' '})
    --length;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = std::to_integer<std::uint8_t>(part[i]);
    if (forbidden(byte))
      return false;
    const char32_t c = byte < 0x80 ? char32_t{byte} : kHighCharacters[byte - 0x80];
    append_utf8(lower_case ? lower(c) : c, text);
  }
  return true;
}

}  // namespace

std::optional<std::string> short_name_text(std::span<const std::byte, 11> name,
                                           std::uint8_t case_bits) {
  std::array<std::byte, 11> bytes;
  std::copy(name.begin(), name.end(), bytes.begin());
  // 0xE5 first marks a deleted entry, so a name that begins with it is stored with 0x05.
  if (bytes[0] == std::byte{0x05})
    bytes[0] = std::byte{0xE5};
  if (bytes[0] == std::byte{' '})
    return std::nullopt;
  std::string text;
  if (!append_part(std::span(bytes).first(8), case_bits & kLowerBase, text))
    return std::nullopt;
  std::string extension;
  if (!append_part(std::span(bytes).last(3), case_bits & kLowerExtension, extension))
    return std::nullopt;
  if (!extension.empty())
    text += '.' + extension;
  return text;
}

std::uint8_t short_name_checksum(std::span<const std::byte, 11> name) {
  std::uint8_t sum = 0;
  for (const std::byte byte : name)
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) +
                                    std::to_integer<std::uint8_t>(byte));
  return sum;
}

}  // namespace veldrin_desktop::volume_files
