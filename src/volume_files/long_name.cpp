#include "volume_files/long_name.hpp"

#include <string_view>

#include "volume_files/little_endian.hpp"
#include "volume_files/short_name.hpp"
#include "volume_files/utf8.hpp"

namespace veldrin_desktop::volume_files {

namespace {

constexpr std::uint8_t kLastPart = 0x40;
// Where an entry keeps its 13 UTF-16 code units: 5, 6 and 2 of them.
constexpr std::size_t kUnitOffsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr std::size_t kLongTextUnits = 255;

bool forbidden(char32_t c) {
  return c < 0x20 ||
         (c < 0x80 && std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos);
}

}  // namespace

void LongName::add(std::span<const std::byte, kEntryBytes> entry) {
  const std::span<const std::byte> bytes(entry);
  const std::uint32_t order = le8(bytes, 0);
  const std::size_t sequence = order & ~std::uint32_t{kLastPart};
  // Byte 12 is the entry's type, always 0 for a name part; bytes 26 and 27 its cluster, always 0.
  const bool sound =
      sequence >= 1 && sequence <= kMostEntries && le8(bytes, 12) == 0 && le16(bytes, 26) == 0;
  if (sound && (order & kLastPart)) {
    parts_ = sequence;
    checksum_ = static_cast<std::uint8_t>(le8(bytes, 13));
  } else if (!sound || parts_ == 0 || sequence != awaited_ || le8(bytes, 13) != checksum_) {
    clear();
    return;
  }
  awaited_ = sequence - 1;
  for (std::size_t i = 0; i < kUnitsPerEntry; ++i)
    units_[awaited_ * kUnitsPerEntry + i] = static_cast<char16_t>(le16(bytes, kUnitOffsets[i]));
}

void LongName::clear() {
  parts_ = 0;
  awaited_ = 0;
}

std::optional<std::string> LongName::take(std::span<const std::byte, 11> short_name) {
  std::optional<std::string> name;
  if (parts_ > 0 && awaited_ == 0 && short_name_checksum(short_name) == checksum_)
    name = decode();
  clear();
  return name;
}

std::optional<std::string> LongName::decode() const {
  // The name ends at a 0 unit, which only its last part may hold, or with its last part.
  const std::size_t capacity = parts_ * kUnitsPerEntry;
  std::size_t length = 0;
  while (length < capacity && units_[length] != 0)
    ++length;
  if (length == 0 || length > kLongTextUnits ||
      (length < capacity && length < (parts_ - 1) * kUnitsPerEntry))
    return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = units_[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units_[i + 1] >= 0xDC00 &&
        units_[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units_[i + 1] - 0xDC00);
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFF) {
      // A lone surrogate is no text; 0xFFFF pads the last part after the name's end.
      return std::nullopt;
    }
    if (forbidden(c))
      return std::nullopt;
    append_utf8(c, text);
  }
  if (text == "." || text == "..")
    return std::nullopt;
  return text;
}

}  // namespace veldrin_desktop::volume_files
