#pragma once

// Which open files are the target. A block device has one page cache however it is reached
// (/dev/sdb, a link to it, another device node for the same disk), so it is known by the device it
// stands for; any other file by its inode.

#include <sys/stat.h>

namespace veldrin_desktop::write_back {

struct FileIdentity {
  bool block_device = false;
  // The disk, for a block device; else the file system and inode.
  dev_t disk = 0;
  dev_t file_system = 0;
  ino_t inode = 0;
};

FileIdentity identity_of(const struct stat& status);

bool is_same_file(const FileIdentity& target, const struct stat& candidate);

}  // namespace veldrin_desktop::write_back
