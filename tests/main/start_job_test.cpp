/*
 * Checks that find_listed_device returns the first listed device whose path, name and size all
 * match the selection exactly and that is not mounted, and nothing when no entry qualifies or the
 * list is empty.
 */
#include "main/start_job.hpp"

#include <gtest/gtest.h>

namespace veldrin_desktop {
namespace {

TEST(FindListedDevice, TheFirstUnmountedExactMatchInListingOrder) {
  const SelectedDevice chosen{"/dev/sdb", "Disk", 16};
  std::vector<Device> listed = {
      {"/dev/sdb", "Disk", 16, true},   // mounted: never the target
      {"/dev/sdb", "disk", 16, false},  // name differs in case
      {"/dev/sdb", "Disk", 17, false},  // size differs
      {"/dev/sdb", "Disk", 16, false},  // the one
      {"/dev/sdc", "Disk", 16, false},
  };
  auto found = find_listed_device(listed, chosen);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, "/dev/sdb");
  EXPECT_EQ(found->name, "Disk");
  EXPECT_EQ(found->size, 16u);
  EXPECT_FALSE(found->mounted);

  // Removing the fourth entry leaves only near misses, and the last one differs in path.
  listed.erase(listed.begin() + 3);
  EXPECT_FALSE(find_listed_device(listed, chosen).has_value());
  EXPECT_FALSE(find_listed_device({}, chosen).has_value());
}

}  // namespace
}  // namespace veldrin_desktop
