#pragma once

// Every file and folder of a FAT32 volume, with the size of each file and where its bytes begin,
// read through a caller's read function and nothing else, so that the same code serves a disk, an
// image and a test's bytes in memory.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"
#include "volume_files/volume_bytes.hpp"

namespace veldrin_desktop::volume_files {

struct VolumeEntry {
  // From the root, names joined by '/'; a folder's ends with '/'. Each name is the entry's VFAT
  // long name when it has a valid one, else its short name (see short_name.hpp), in UTF-8. No
  // name holds a control character or '/'.
  std::string_view path;
  bool folder = false;
  std::uint32_t size = 0;  // bytes; 0 for a folder
  // Where the file's bytes begin, counted from the volume's first byte: its first cluster, which
  // holds its first `cluster_bytes` bytes in a row (the clusters after it may lie anywhere). 0
  // for an empty file and for a folder, whose bytes are no file's.
  std::uint64_t first_byte = 0;
  std::uint32_t cluster_bytes = 0;  // the volume's, whatever the entry
};

using EntrySink = std::function<void(const VolumeEntry&)>;

// The longest path listed, in bytes, as Linux allows: deeper folders are refused, which also
// bounds the memory that nesting takes.
inline constexpr std::size_t kLongestPath = 4096;

// Hands every file and folder of the volume to `sink` in the order the folders hold them, a
// folder before what it holds (depth first), leaving out volume labels, deleted entries, "." and
// "..". Fails at the first fault with one line of English that names it: no FAT32 boot sector, a
// cluster chain that loops, leaves the volume, meets a free or bad cluster or shares a cluster
// with another chain, a folder inside itself, a file whose chain is shorter or longer than its
// size takes, a short name that is no name, an image that ends inside the volume. What `sink`
// was given until then is no listing of the volume. Every cluster is followed at most once, so
// the work is bounded by the volume's clusters in use whatever its bytes.
Outcome<void> list_volume(const ReadAt& read, const EntrySink& sink);

// The entry as one line of the program's output: "SIZE<TAB>PATH\n" for a file, "-<TAB>PATH\n" for
// a folder.
std::string listing_line(const VolumeEntry& entry);

}  // namespace veldrin_desktop::volume_files
