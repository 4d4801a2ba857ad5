// The FAT32 volume listing on any volume: it never crashes and ends in bounded time; a failure is
// one line; every path it hands out is printable as one line of the listing (UTF-8, no control
// character, no empty name, "." or ".."), no longer than its limit, a folder's ending in '/' and
// a file's not, and inside a folder listed before it. Where a listed file's first bytes begin,
// the search that the writer of those bytes uses finds the same place, or refuses a path that
// two entries share.
//
// A volume is mostly zeros, and a FAT32 volume cannot be small, so the input describes the volume
// sparsely: records of a 4-byte little-endian place in 512-byte units, a 2-byte little-endian
// length and that many bytes, later records over earlier ones, zeros elsewhere, the volume as
// long as its boot sector says. make_volume_seeds.sh writes volumes made by mkfs.fat and mtools
// in this form.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "volume_files/file_head.hpp"
#include "volume_files/volume_listing.hpp"

using namespace veldrin_desktop;
using namespace veldrin_desktop::volume_files;

namespace {

struct Chunk {
  std::uint64_t offset;
  std::span<const std::uint8_t> bytes;
};

std::vector<Chunk> chunks_of(std::span<const std::uint8_t> input) {
  std::vector<Chunk> chunks;
  while (input.size() >= 6) {
    const std::uint64_t unit =
        input[0] | input[1] << 8 | input[2] << 16 | std::uint64_t{input[3]} << 24;
    const std::size_t length = std::min<std::size_t>(input[4] | input[5] << 8, input.size() - 6);
    chunks.push_back({unit * 512, input.subspan(6, length)});
    input = input.subspan(6 + length);
  }
  return chunks;
}

bool valid_utf8_without_controls(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<std::uint8_t>(name[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0x20 || (lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + length > name.size())
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<std::uint8_t>(name[i + k]) & 0xC0) != 0x80)
        return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<Chunk> chunks = chunks_of({data, size});
  const ReadAt read = [&](std::uint64_t offset, std::span<std::byte> into) -> Outcome<void> {
    std::memset(into.data(), 0, into.size());
    for (const Chunk& chunk : chunks) {
      const std::uint64_t from = std::max(offset, chunk.offset);
      const std::uint64_t to = std::min(offset + into.size(), chunk.offset + chunk.bytes.size());
      if (from < to)
        std::memcpy(into.data() + (from - offset), chunk.bytes.data() + (from - chunk.offset),
                    to - from);
    }
    return {};
  };

  std::set<std::string> folders;
  // The first file listed with bytes, and where they begin.
  std::string file;
  std::uint64_t file_first_byte = 0;
  std::vector<std::string> paths;
  auto listed = list_volume(read, [&](const VolumeEntry& entry) {
    if ((entry.first_byte == 0) != (entry.folder || entry.size == 0))
      std::abort();
    if (file.empty() && entry.size > 0) {
      file = entry.path;
      file_first_byte = entry.first_byte;
    }
    paths.emplace_back(entry.path);
    const std::string_view path = entry.path;
    if (path.empty() || path.size() > kLongestPath || path.ends_with('/') != entry.folder ||
        (entry.folder && entry.size != 0) || !valid_utf8_without_controls(path))
      std::abort();
    const std::string_view names = entry.folder ? path.substr(0, path.size() - 1) : path;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = std::min(names.find('/', start), names.size());
      const std::string_view name = names.substr(start, end - start);
      if (name.empty() || name == "." || name == "..")
        std::abort();
      if (end == names.size())
        break;
      start = end + 1;
    }
    const std::size_t parent_end = names.rfind('/');
    if (parent_end != std::string_view::npos &&
        !folders.contains(std::string(path.substr(0, parent_end + 1))))
      std::abort();
    if (entry.folder)
      folders.emplace(path);
  });
  if (!listed && (listed.error().empty() || listed.error().find('\n') != std::string::npos))
    std::abort();
  if (listed && !file.empty()) {
    // A folder of the same name counts: the path names either.
    const auto named = std::count_if(paths.begin(), paths.end(), [&](const std::string& path) {
      return path == file || path == file + '/';
    });
    auto head = find_file_head(read, file, 1);
    if (named == 1 ? !head || head->first_byte != file_first_byte : head.ok())
      std::abort();
  }
  return 0;
}
