/*
 * Decides from a WIM header's fixed fields whether it is the final header for a file of a given
 * length. Each field is read little-endian at a fixed offset through little_endian and
 * resource_at, then checked in turn: magic, header size, the write-in-progress flag, and the XML
 * data and blob table resources.
 */
#include "follow_part/wim_header.hpp"

#include <algorithm>
#include <string_view>

namespace veldrin_desktop::follow_part {

namespace {

constexpr std::string_view MAGIC{"MSWIM\0\0\0", 8};
constexpr std::size_t SIZE_AT = 8;
constexpr std::size_t FLAGS_AT = 16;
constexpr std::size_t BLOB_TABLE_AT = 48;
constexpr std::size_t XML_DATA_AT = 72;
constexpr std::uint32_t WRITE_IN_PROGRESS = 0x40;

using Header = std::span<const std::byte, WIM_HEADER_BYTES>;

std::uint64_t little_endian(Header header, std::size_t at, std::size_t bytes) {
  std::uint64_t value = 0;
  // Walks from the highest byte down: bytes D0 00 00 00 give 208.
  for (std::size_t index = bytes; index-- > 0;)
    value = value << 8 | std::to_integer<std::uint64_t>(header[at + index]);
  return value;
}

// A resource header: its size in the file (7 bytes), a flags byte, then its offset (8 bytes).
struct Resource {
  std::uint64_t size = 0;
  std::uint64_t offset = 0;

  bool ends_within(std::uint64_t file_size) const {
    // Checking the offset first keeps the subtraction from wrapping: offset 100, size 50, file 120
    // fails, since 50 exceeds 20.
    return offset <= file_size && size <= file_size - offset;
  }
};

Resource resource_at(Header header, std::size_t at) {
  // The size ends at byte 7, so the flags byte at at+7 is skipped.
  return {little_endian(header, at, 7), little_endian(header, at + 8, 8)};
}

}  // namespace

bool is_final_header(Header header, std::uint64_t file_size) {
  const bool magic =
      std::equal(MAGIC.begin(), MAGIC.end(), header.begin(),
                 [](char text, std::byte byte) { return static_cast<std::byte>(text) == byte; });
  if (!magic || little_endian(header, SIZE_AT, 4) != WIM_HEADER_BYTES)
    return false;
  if ((little_endian(header, FLAGS_AT, 4) & WRITE_IN_PROGRESS) != 0)
    return false;
  const Resource xml_data = resource_at(header, XML_DATA_AT);
  // The XML data must be non-empty; an empty blob table passes when its offset lies within the
  // file.
  return xml_data.size != 0 && xml_data.ends_within(file_size) &&
         resource_at(header, BLOB_TABLE_AT).ends_within(file_size);
}

}  // namespace veldrin_desktop::follow_part
