/*
 * Builds a small sysfs in a temporary folder and runs read_usb_disks over it. A block device is
 * listed only if its device link resolves through a "usb" plus number bus folder and its size is
 * not zero, sorted by name, with the model trimmed or null when the file is absent.
 * usb_disks_to_json writes one disk as an object, several as an array and none as an empty string.
 * The last test runs DISK_QUERY_PROGRAM with VELDRIN_SYSFS_ROOT pointing at the tree, and checks
 * its output, how it refuses arguments and its error when the block folder is missing.
 */
#include "disk_query/usb_disks.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::disk_query {
namespace {

namespace fs = std::filesystem;

// A small sysfs: block devices whose `device` links point into a device tree, as the kernel's do.
class FakeSysfs : public ::testing::Test {
 protected:
  veldrin_desktop::testing::TempDir root;

  // The device folder holds the model file when one is given; block/<name> holds size and a device
  // symlink back to that folder. root.write takes paths relative to the root.
  void add_disk(const std::string& name, const std::string& bus_path, const std::string& sectors,
                const char* model) {
    const fs::path device = root.path() / "devices" / bus_path;
    fs::create_directories(device);
    if (model)
      root.write(fs::relative(device / "model", root.path()).string(), model);
    const fs::path block = root.path() / "block" / name;
    fs::create_directories(block);
    root.write(fs::relative(block / "size", root.path()).string(), sectors);
    fs::create_directory_symlink(device, block / "device");
  }

  std::string usb(const std::string& host) {
    // "usb2" is the bus folder; only the host part changes from disk to disk.
    return "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/" + host + "/target6:0:0/6:0:0:0";
  }
};

TEST_F(FakeSysfs, ListsTheUsbDisksWithMediaInNameOrder) {
  add_disk("sdc", usb("host7"), "60062500\n", "Ultra Fit       \n");
  // With no model file, the JSON gives "Model":null.
  add_disk("sdb", usb("host6"), "31266816\n", nullptr);
  add_disk("sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "1000215216\n",
           "SSD\n");
  add_disk("sdd", usb("host8"), "0\n", "Card Reader\n");    // no medium
  fs::create_directories(root.path() / "block" / "loop0");  // no device link at all

  const auto listed = read_usb_disks(root.path().string());
  ASSERT_TRUE(listed.ok()) << listed.error();
  const auto& disks = *listed;
  ASSERT_EQ(disks.size(), 2u);
  // Size is sectors times 512: 31266816 * 512 = 16008609792 and 60062500 * 512 = 30752000000. sdb
  // comes first even though sdc was added first, and the padding around "Ultra Fit" is gone.
  EXPECT_EQ(usb_disks_to_json(disks),
            R"([{"DeviceID":"/dev/sdb","Model":null,"Size":16008609792},)"
            R"({"DeviceID":"/dev/sdc","Model":"Ultra Fit","Size":30752000000}])");
  EXPECT_EQ(usb_disks_to_json({disks[1]}),
            R"({"DeviceID":"/dev/sdc","Model":"Ultra Fit","Size":30752000000})");
  EXPECT_EQ(usb_disks_to_json({}), "");
}

// Only a bus folder, "usb" and its number, makes a disk a USB disk.
TEST_F(FakeSysfs, OnlyAUsbBusInThePathCounts) {
  // "usb2" and "usb10" count; "usbfake", "usb-sata-bridge", a bare "usb" and "usb2x" do not.
  const std::pair<std::string, bool> paths[] = {
      {"pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", true},
      {"platform/vhci_hcd.0/usb10/10-1/10-1:1.0/host9/target9:0:0/9:0:0:0", true},
      {"pci0000:00/0000:00:1f.2/usbfake/host1/target1:0:0/1:0:0:0", false},
      {"platform/usb-sata-bridge/host2/target2:0:0/2:0:0:0", false},
      {"virtual/usb/host3/target3:0:0/3:0:0:0", false},
      {"pci0000:00/usb2x/host4/target4:0:0/4:0:0:0", false},
  };
  char name[] = "sda";
  for (const auto& [bus_path, usb] : paths) {
    add_disk(name, bus_path, "64\n", "Disk\n");
    // Bumps the last letter, giving sda to sdf for the six paths.
    ++name[2];
  }
  const auto disks = read_usb_disks(root.path().string());
  ASSERT_TRUE(disks.ok()) << disks.error();
  std::vector<std::string> nodes;
  for (const auto& disk : *disks)
    nodes.push_back(disk.device_node);
  // Only the first two paths run through a real USB bus folder.
  EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
}

TEST_F(FakeSysfs, TheProgramPrintsTheDisksAndRefusesArguments) {
  add_disk("sdb", usb("host6"), "64\n", "Stick\n");
  ::setenv("VELDRIN_SYSFS_ROOT", root.path().c_str(), 1);
  auto query = run_process(DISK_QUERY_PROGRAM, {});
  ASSERT_TRUE(query.ok()) << query.error();
  EXPECT_EQ(query->exit_code, 0);
  EXPECT_EQ(query->stdout_bytes,
            "{\"DeviceID\":\"/dev/sdb\",\"Model\":\"Stick\",\"Size\":32768}\n");

  auto other = run_process(DISK_QUERY_PROGRAM, {"-NoProfile"});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->exit_code, 2);
  EXPECT_TRUE(other->stdout_bytes.empty());
  EXPECT_NE(other->stderr_bytes.find("takes no arguments"), std::string::npos);

  // A sysfs without a readable block folder is an error, not a machine without USB disks.
  const std::string absent = (root.path() / "absent").string();
  ::setenv("VELDRIN_SYSFS_ROOT", absent.c_str(), 1);
  auto unreadable = run_process(DISK_QUERY_PROGRAM, {});
  ::unsetenv("VELDRIN_SYSFS_ROOT");
  ASSERT_TRUE(unreadable.ok());
  EXPECT_EQ(unreadable->exit_code, 1);
  EXPECT_TRUE(unreadable->stdout_bytes.empty());
  EXPECT_EQ(unreadable->stderr_bytes, std::string(DISK_QUERY_PROGRAM) + ": cannot read " + absent +
                                          "/block: No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace veldrin_desktop::disk_query
