/*
 * Lists the whole volume and counts the entries whose path is the one asked for, or a folder's
 * path that is one character longer. It then checks that exactly one entry matched, that it is a
 * file and that `length` bytes fit its size and first cluster, and returns where its bytes start.
 */
#include "volume_files/file_head.hpp"

#include <string>

#include "volume_files/volume_listing.hpp"

namespace veldrin_desktop::volume_files {

Outcome<FileHead> find_file_head(const ReadAt& read, std::string_view path, std::uint64_t length) {
  const std::string name(path);
  if (length == 0)
    return fail("no bytes to write over the start of " + name);
  int found = 0;
  VolumeEntry entry;
  auto listed = list_volume(read, [&](const VolumeEntry& listed_entry) {
    const std::string_view listed_path = listed_entry.path;
    const bool match =
        listed_path == path || (listed_entry.folder && listed_path.size() == path.size() + 1 &&
                                listed_path.starts_with(path));
    if (!match)
      return;
    ++found;
    entry = listed_entry;
    // Only the count and the entry's other fields are used after the listing, so its path is not
    // kept.
    entry.path = {};
  });
  if (!listed)
    return fail(std::move(listed).error());
  if (found == 0)
    return fail("the volume holds no file " + name +
                (path.starts_with('/') ? " (a path is given without its leading /)" : ""));
  if (found > 1)
    return fail("the volume holds " + std::to_string(found) + " entries named " + name +
                ", and which is meant cannot be told");
  if (entry.folder)
    return fail(name + " is a folder, not a file");
  if (length > entry.cluster_bytes)
    return fail("the " + std::to_string(length) + " bytes to write are more than one cluster of " +
                std::to_string(entry.cluster_bytes) +
                " bytes, the most a file's start holds in one piece");
  if (length > entry.size)
    return fail("the file " + name + " holds " + std::to_string(entry.size) +
                " bytes, fewer than the " + std::to_string(length) + " to write over its start");
  return FileHead{entry.first_byte};
}

}  // namespace veldrin_desktop::volume_files
