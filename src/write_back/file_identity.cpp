/*
 * Reduces a stat result to the identity files are matched by: the device number for a block
 * device, the file system and inode otherwise.
 */
#include "write_back/file_identity.hpp"

namespace veldrin_desktop::write_back {

FileIdentity identity_of(const struct stat& status) {
  if (S_ISBLK(status.st_mode))
    return {.block_device = true, .disk = status.st_rdev};
  return {.file_system = status.st_dev, .inode = status.st_ino};
}

bool is_same_file(const FileIdentity& target, const struct stat& candidate) {
  const FileIdentity other = identity_of(candidate);
  // A block device never matches a file that is not one.
  if (target.block_device || other.block_device)
    return target.block_device == other.block_device && target.disk == other.disk;
  return target.file_system == other.file_system && target.inode == other.inode;
}

}  // namespace veldrin_desktop::write_back
