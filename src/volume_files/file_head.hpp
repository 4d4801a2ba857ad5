#pragma once

// The first bytes of one file of a FAT32 volume, found for writing over them in place: a program
// that streams a file to the volume before its first bytes are known writes them there last.

#include <cstdint>
#include <string_view>

#include "platform/outcome.hpp"
#include "volume_files/volume_bytes.hpp"

namespace veldrin_desktop::volume_files {

struct FileHead {
  std::uint64_t first_byte = 0;  // counted from the volume's first byte
};

// Lists the whole volume, so that a fault anywhere in it fails as the listing fails, and finds the
// file whose path is `path` as the listing gives it (see volume_listing.hpp: no leading '/'),
// whose first `length` bytes are to be written over. Only the file's first cluster is known to
// lie in one piece, so `length` may be at most one cluster. Fails with one line of English when
// the volume is faulty, no entry or more than one has the path, it names a folder (with or
// without its '/'), or `length` is 0, more than a cluster or more than the file holds.
Outcome<FileHead> find_file_head(const ReadAt& read, std::string_view path, std::uint64_t length);

}  // namespace veldrin_desktop::volume_files
