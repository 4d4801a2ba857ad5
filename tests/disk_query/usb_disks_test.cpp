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
    return "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/" + host + "/target6:0:0/6:0:0:0";
  }
};

TEST_F(FakeSysfs, ListsTheUsbDisksWithMediaInNameOrder) {
  add_disk("sdc", usb("host7"), "60062500\n", "Ultra Fit       \n");
  add_disk("sdb", usb("host6"), "31266816\n", nullptr);
  add_disk("sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "1000215216\n",
           "SSD\n");
  add_disk("sdd", usb("host8"), "0\n", "Card Reader\n");    // no medium
  fs::create_directories(root.path() / "block" / "loop0");  // no device link at all

  const auto disks = read_usb_disks(root.path().string());
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(usb_disks_to_json(disks),
            R"([{"DeviceID":"/dev/sdb","Model":null,"Size":16008609792},)"
            R"({"DeviceID":"/dev/sdc","Model":"Ultra Fit","Size":30752000000}])");
  EXPECT_EQ(usb_disks_to_json({disks[1]}),
            R"({"DeviceID":"/dev/sdc","Model":"Ultra Fit","Size":30752000000})");
  EXPECT_EQ(usb_disks_to_json({}), "");
  EXPECT_TRUE(read_usb_disks((root.path() / "absent").string()).empty());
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
  ::unsetenv("VELDRIN_SYSFS_ROOT");
}

}  // namespace
}  // namespace veldrin_desktop::disk_query
