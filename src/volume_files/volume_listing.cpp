/*
 * Walks a FAT32 volume's folder tree depth first, reading only through the caller's read function
 * and handing each file and folder to a sink. list_volume reads the boot sector and its geometry,
 * then runs a Listing, which keeps a stack of open folders, the current path and a pending long
 * name. run takes the innermost folder's next 32-byte entry again and again. add passes files to
 * add_file, which checks the cluster chain against the size, and folders to open_folder, which
 * pushes a new frame. The root, every folder and every file follow their chains through the one
 * ClusterChains object.
 */
#include "volume_files/volume_listing.hpp"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "volume_files/cluster_chains.hpp"
#include "volume_files/fat32_geometry.hpp"
#include "volume_files/little_endian.hpp"
#include "volume_files/long_name.hpp"
#include "volume_files/short_name.hpp"

namespace veldrin_desktop::volume_files {

namespace {

constexpr std::size_t kEntryBytes = 32;
// A first byte of 0x00 ends a folder's entries; 0xE5 marks a deleted entry.
constexpr std::byte kEndOfFolder{0x00};
constexpr std::byte kDeleted{0xE5};
// Bits of the attribute byte, byte 11 of an entry.
constexpr std::uint8_t kVolumeLabel = 0x08;
constexpr std::uint8_t kDirectory = 0x10;

using Entry = std::array<std::byte, kEntryBytes>;

// A folder being read: where in its chain the next entry lies, and how long the path is with the
// folder's own name.
struct OpenFolder {
  // The folder's first cluster: take_next is given it with `index` to follow the chain, and
  // open_folder compares it to find a folder inside itself.
  std::uint32_t first = 0;
  std::uint32_t cluster = 0;
  std::uint64_t index = 0;       // of `cluster` in the chain
  std::uint32_t next_entry = 0;  // in `cluster`
  // The length of path_ up to and including this folder's trailing '/', 0 for the root; closing
  // the folder above cuts path_ back to this length.
  std::size_t path_length = 0;
};

class Listing {
 public:
  Listing(VolumeBytes& volume, const Fat32Geometry& geometry, const EntrySink& sink)
      : volume_(volume), geometry_(geometry), sink_(sink), chains_(volume, geometry) {}

  Outcome<void> run();

 private:
  // The next entry of the innermost folder; nothing at the end of its chain.
  Outcome<std::optional<Entry>> next_entry();
  // Follows the rest of the innermost folder's chain past its end-of-folder entry, so that a
  // fault there is found and its clusters are taken.
  Outcome<void> finish_chain();
  Outcome<void> add(const Entry& entry);
  Outcome<void> add_file(std::string_view name, std::uint32_t first, std::uint32_t size);
  Outcome<void> open_folder(std::string_view name, std::uint32_t first);
  // The current path with `name` appended, refused when too long.
  Outcome<void> append_name(std::string_view name);
  // The file or folder whose path is the current one.
  std::string describe_file() const;
  std::string describe_folder() const;

  VolumeBytes& volume_;
  const Fat32Geometry& geometry_;
  const EntrySink& sink_;
  ClusterChains chains_;
  // The root at the front, the innermost folder at the back; empty once the listing is done.
  std::vector<OpenFolder> folders_;
  std::string path_;
  LongName long_name_;
};

Outcome<void> Listing::run() {
  if (auto root = chains_.take_first(geometry_.root_cluster); !root)
    return fail("the root folder: " + root.error());
  folders_.push_back({geometry_.root_cluster, geometry_.root_cluster, 0, 0, 0});
  while (!folders_.empty()) {
    auto entry = next_entry();
    if (!entry)
      return fail(std::move(entry).error());
    // No entry means the chain ran out; either that or an end marker closes the folder.
    const bool marked_end = *entry && (**entry)[0] == kEndOfFolder;
    if (marked_end) {
      if (auto finished = finish_chain(); !finished)
        return finished;
    }
    if (!*entry || marked_end) {
      folders_.pop_back();
      path_.resize(folders_.empty() ? 0 : folders_.back().path_length);
      // Cleared so that long-name pieces left in the inner folder are not joined to the parent's
      // next entry.
      long_name_.clear();
      continue;
    }
    if (auto added = add(**entry); !added)
      return added;
  }
  return {};
}

Outcome<std::optional<Entry>> Listing::next_entry() {
  OpenFolder& folder = folders_.back();
  // With 4096-byte clusters a cluster holds 128 entries; after the 128th the next cluster is
  // fetched, and a 0 from take_next ends the folder.
  if (folder.next_entry == geometry_.cluster_bytes / kEntryBytes) {
    auto next = chains_.take_next(folder.first, folder.index, folder.cluster);
    if (!next)
      return fail(describe_folder() + ": " + next.error());
    if (*next == 0)
      return std::optional<Entry>();
    folder.cluster = *next;
    ++folder.index;
    folder.next_entry = 0;
  }
  auto bytes = volume_.at(
      geometry_.cluster_offset(folder.cluster) + std::uint64_t{folder.next_entry} * kEntryBytes,
      kEntryBytes);
  if (!bytes)
    return fail(std::move(bytes).error());
  ++folder.next_entry;
  Entry entry;
  std::copy_n(*bytes, kEntryBytes, entry.begin());
  return std::optional<Entry>(entry);
}

Outcome<void> Listing::finish_chain() {
  OpenFolder& folder = folders_.back();
  for (;;) {
    auto next = chains_.take_next(folder.first, folder.index, folder.cluster);
    if (!next)
      return fail(describe_folder() + ": " + next.error());
    if (*next == 0)
      return {};
    folder.cluster = *next;
    ++folder.index;
  }
}

Outcome<void> Listing::add(const Entry& entry) {
  const std::span<const std::byte> bytes(entry);
  const std::uint8_t attributes = static_cast<std::uint8_t>(le8(bytes, 11));
  // Tested before the long-name attributes, so a deleted long-name piece is dropped and the
  // pending name with it.
  if (entry[0] == kDeleted) {
    long_name_.clear();
    return {};
  }
  if ((attributes & kLongNameMask) == kLongNameAttributes) {
    long_name_.add(entry);
    return {};
  }
  const auto short_bytes = std::span(entry).first<11>();
  // Taken before the label and dot tests, so those entries use up any pending long name instead of
  // passing it on.
  std::optional<std::string> name = long_name_.take(short_bytes);
  if (attributes & kVolumeLabel)
    return {};
  const std::string_view raw(reinterpret_cast<const char*>(entry.data()), 11);
  // The dot entries as their 11 space-padded name bytes.
  if (raw == ".          " || raw == "..         ")
    return {};
  if (!name)
    name = short_name_text(short_bytes, static_cast<std::uint8_t>(le8(bytes, 12)));
  if (!name) {
    std::string hex;
    // Two hex digits per short-name byte, 22 in all.
    for (const std::byte byte : short_bytes) {
      constexpr char kDigits[] = "0123456789ABCDEF";
      hex += kDigits[std::to_integer<int>(byte) >> 4];
      hex += kDigits[std::to_integer<int>(byte) & 0xF];
    }
    return fail(describe_folder() + ": an entry has no valid name (short name bytes " + hex + ")");
  }
  // The high half of the first cluster is at byte 20, the low half at 26: 0x0001 and 0x0002 give
  // cluster 0x00010002.
  const std::uint32_t first = le16(bytes, 20) << 16 | le16(bytes, 26);
  if (attributes & kDirectory)
    return open_folder(*name, first);
  return add_file(*name, first, le32(bytes, 28));
}

Outcome<void> Listing::add_file(std::string_view name, std::uint32_t first, std::uint32_t size) {
  // Kept so the path is cut back to the folder once the file is reported.
  const std::size_t folder_length = path_.size();
  if (auto appended = append_name(name); !appended)
    return appended;
  if (size == 0 && first != 0)
    return fail(describe_file() + ": it is empty but starts at cluster " + std::to_string(first));
  if (size > 0) {
    if (auto taken = chains_.take_first(first); !taken)
      return fail(describe_file() + ": " + taken.error());
    const std::uint64_t needed =
        (std::uint64_t{size} + geometry_.cluster_bytes - 1) / geometry_.cluster_bytes;
    std::uint32_t cluster = first;
    // With 2 clusters needed, the call at index 0 must give a cluster and the call at index 1 must
    // give 0; a 0 at index 0 is a truncated file, and a cluster at index 1 is a chain that goes on
    // too long.
    for (std::uint64_t index = 0;; ++index) {
      auto next = chains_.take_next(first, index, cluster);
      if (!next)
        return fail(describe_file() + ": " + next.error());
      if (*next == 0 && index + 1 < needed)
        return fail(describe_file() + ": its " + std::to_string(size) + " bytes take " +
                    std::to_string(needed) + " clusters of " +
                    std::to_string(geometry_.cluster_bytes) +
                    " bytes, but its cluster chain ends after " + std::to_string(index + 1) +
                    " (a truncated file)");
      if (*next == 0)
        break;
      if (index + 1 == needed)
        return fail(describe_file() + ": its cluster chain goes on past the " +
                    std::to_string(needed) + " clusters its " + std::to_string(size) +
                    " bytes take");
      cluster = *next;
    }
  }
  // The path is a view of path_, which is cut back right after, so the sink must copy it to keep
  // it.
  sink_(VolumeEntry{path_, false, size, size > 0 ? geometry_.cluster_offset(first) : 0,
                    geometry_.cluster_bytes});
  path_.resize(folder_length);
  return {};
}

Outcome<void> Listing::open_folder(std::string_view name, std::uint32_t first) {
  if (auto appended = append_name(name); !appended)
    return appended;
  path_ += '/';
  // Cluster 0 stands for the root folder in a ".." entry; anywhere else it makes a cycle too.
  for (const OpenFolder& outer : folders_) {
    // The root stays first in folders_ while any folder is open, so a first cluster of 0 is
    // refused in every folder, as is the first cluster of any folder still open.
    if (outer.first == first || (first == 0 && outer.path_length == 0))
      return fail(describe_folder() + ": it starts where " +
                  (outer.path_length == 0 ? std::string("the root folder")
                                          : "the folder " + path_.substr(0, outer.path_length)) +
                  " does, which holds it (a folder inside itself)");
  }
  if (auto taken = chains_.take_first(first); !taken)
    return fail(describe_folder() + ": " + taken.error());
  // Reported before anything it holds, with its path ending in '/'.
  sink_(VolumeEntry{path_, true, 0, 0, geometry_.cluster_bytes});
  folders_.push_back({first, first, 0, 0, path_.size()});
  return {};
}

Outcome<void> Listing::append_name(std::string_view name) {
  // A 4090-byte path with a 6-byte name gives 4097 and is refused.
  if (path_.size() + name.size() + 1 > kLongestPath)
    return fail(describe_folder() + ": it holds " + std::string(name) +
                ", whose path is longer than " + std::to_string(kLongestPath) + " bytes");
  path_ += name;
  return {};
}

std::string Listing::describe_file() const {
  return "the file " + path_;
}

std::string Listing::describe_folder() const {
  return path_.empty() ? std::string("the root folder") : "the folder " + path_;
}

}  // namespace

Outcome<void> list_volume(const ReadAt& read, const EntrySink& sink) {
  std::array<std::byte, kBootSectorBytes> boot_sector;
  if (auto read_boot = read(0, boot_sector); !read_boot)
    return read_boot;
  auto geometry = read_fat32_geometry(boot_sector);
  if (!geometry)
    return fail(std::move(geometry).error());
  // Volume reads are bounded by the size the geometry gives; volume and geometry outlive the
  // Listing, which holds references to both.
  VolumeBytes volume(read, geometry->volume_bytes);
  return Listing(volume, *geometry, sink).run();
}

std::string listing_line(const VolumeEntry& entry) {
  // A folder "docs/" gives "-\tdocs/\n"; a 5000-byte file gives "5000\tdocs/a.txt\n".
  std::string line = entry.folder ? std::string("-") : std::to_string(entry.size);
  line += '\t';
  line += entry.path;
  line += '\n';
  return line;
}

}  // namespace veldrin_desktop::volume_files
