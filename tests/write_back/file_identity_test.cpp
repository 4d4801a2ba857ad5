/*
 * Checks how a file identity taken from a stat record decides whether a candidate is the same
 * file. For a block device node, any node naming the same device (st_rdev) matches, whatever its
 * file system or inode. For any other file, file system and inode must both agree. The disk and
 * the file share inode 300, so candidates that agree only on the inode, or differ only in type,
 * must not match.
 */
#include "write_back/file_identity.hpp"

#include <sys/sysmacros.h>

#include <string>

#include <gtest/gtest.h>

namespace veldrin_desktop::write_back {
namespace {

// Fills only the type, 0600 permission bits, file system, inode and named device; every other
// field stays zero, and `device` stays 0 for regular files.
struct stat file_status(mode_t type, dev_t file_system, ino_t inode, dev_t device = 0) {
  struct stat status {};
  status.st_mode = type | 0600;
  status.st_dev = file_system;
  status.st_ino = inode;
  status.st_rdev = device;
  return status;
}

TEST(FileIdentity, ABlockDeviceIsItsDiskAnyOtherFileItsInode) {
  const dev_t devtmpfs = makedev(0, 5);
  const dev_t sdb = makedev(8, 16);
  const dev_t sdb1 = makedev(8, 17);
  const auto disk = identity_of(file_status(S_IFBLK, devtmpfs, 300, sdb));
  const auto file = identity_of(file_status(S_IFREG, makedev(254, 1), 300));
  const struct {
    std::string name;
    FileIdentity target;
    struct stat candidate;
    bool same;
  } cases[] = {
      {"the same device node", disk, file_status(S_IFBLK, devtmpfs, 300, sdb), true},
      {"another node of the same disk", disk, file_status(S_IFBLK, makedev(0, 22), 9, sdb), true},
      {"a partition of the disk", disk, file_status(S_IFBLK, devtmpfs, 301, sdb1), false},
      {"a file whose inode is the node's", disk, file_status(S_IFREG, devtmpfs, 300), false},
      {"the same file", file, file_status(S_IFREG, makedev(254, 1), 300), true},
      {"the same inode on another file system", file, file_status(S_IFREG, makedev(254, 2), 300),
       false},
      {"a device node whose inode is the file's", file,
       file_status(S_IFBLK, makedev(254, 1), 300, sdb), false},
  };
  // Each case's name is printed with its failure, so one run reports every mismatch.
  for (const auto& c : cases)
    EXPECT_EQ(is_same_file(c.target, c.candidate), c.same) << c.name;
}

}  // namespace
}  // namespace veldrin_desktop::write_back
