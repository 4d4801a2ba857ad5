// The windows mode as the person it is made for starts it: not root, a member of `disk`, from a
// desktop menu whose PATH lacks the system folders, with /tmp a small file system in memory. Each
// job runs through the windowless command host, started as that user (setpriv) or in a mount
// namespace of its own (unshare), and is judged by what the user sees and what the disk holds.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "installer_fixture.hpp"
#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"
#include "support/loop_device.hpp"
#include "support/temp_dir.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* MODEL = "Fake Stick";
constexpr const char* DESKTOP_PATH = "/usr/bin:/bin";
constexpr const char* DONE =
    R"({"busy":false,"progress":1.0,"status":"制作完成，请安全弹出设备。","error":false})";
// A user id no account has, so that nothing of root's or of a real user's comes with it.
constexpr unsigned USER_ID = 4242;
constexpr std::uint64_t DISK_SIZE = 1ull << 30;

// Everything the user must reach: readable by all, folders searchable, programs runnable.
void open_to_all(const fs::path& top) {
  fs::permissions(top, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const bool runnable = entry.is_directory() ||
                          (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
    fs::permissions(
        entry.path(),
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read |
            (runnable ? fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec
                      : fs::perms::none),
        fs::perm_options::add);
  }
}

std::vector<std::string> as_user(bool in_disk_group) {
  const struct group* disk = ::getgrnam("disk");
  std::vector<std::string> launcher = {"setpriv", "--reuid=" + std::to_string(USER_ID),
                                       "--regid=" + std::to_string(USER_ID)};
  if (in_disk_group && disk != nullptr)
    launcher.push_back("--groups=" + std::to_string(disk->gr_gid));
  else
    launcher.push_back("--clear-groups");
  launcher.push_back("--");
  return launcher;
}

// A disk node as udev makes it on Debian, with its partitions: root's, writable by the group
// `disk` only.
void owned_like_a_disk(const std::string& path) {
  const struct group* disk = ::getgrnam("disk");
  ASSERT_NE(disk, nullptr);
  std::vector<std::string> nodes = {path};
  const fs::path node(path);
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(node.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (node.parent_path() == "/dev" && name.starts_with(node.filename().string() + "p"))
      nodes.push_back(entry.path().string());
  }
  for (const auto& each : nodes) {
    ASSERT_EQ(::chown(each.c_str(), 0, disk->gr_gid), 0) << each;
    ASSERT_EQ(::chmod(each.c_str(), 0660), 0) << each;
  }
}

std::string run_job(CommandHostClient& host, const fs::path& iso, const std::string& disk) {
  return windows_job(host, iso, disk, MODEL, DISK_SIZE);
}

std::string failed_status(const std::string& text) {
  return R"({"busy":false,"progress":0.0,"status":)" + json(text).dump() + R"(,"error":true})";
}

// Folders of this job's script left in a temporary folder.
std::vector<fs::path> left_in(const fs::path& folder) {
  std::vector<fs::path> left;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    struct stat info {};
    if (entry.path().filename().string().starts_with("veldrin.") &&
        ::stat(entry.path().c_str(), &info) == 0 && info.st_uid == USER_ID)
      left.push_back(entry.path());
  }
  return left;
}

class DesktopUser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new TempDir;
    make_media_tree(media_->path() / "tree", "DESKTOP");
    make_iso(media_->path() / "tree", media_->path() / "win.iso");
    open_to_all(media_->path());
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    if (::geteuid() != 0 || run("setpriv", {"--reuid=4242", "true"}).exit_code != 0)
      GTEST_SKIP() << "needs root and setpriv, to run the job as another user";
    open_to_all(fake.dir());
    open_to_all(work.path());
    // The fake disk query keeps a log of its runs beside itself.
    fs::permissions(fake.dir(), fs::perms::all | fs::perms::sticky_bit);
  }

  static fs::path tree() { return media_->path() / "tree"; }
  static fs::path iso() { return media_->path() / "win.iso"; }

  void expect_whole_volume(const fs::path& disk) {
    for (const auto& [path, bytes] : files_under(tree()))
      EXPECT_TRUE(volume_file(disk, path) == bytes) << path;
  }

  TempDir work;
  FakePrograms fake;

 private:
  static inline TempDir* media_ = nullptr;
};

// With only /usr/bin and /bin on PATH, wipefs, sfdisk and mkfs.fat (in /usr/sbin) are found all
// the same; the member of `disk` gets a whole volume, on a file and on a loop device, and no
// temporary folder of the job is left.
TEST_F(DesktopUser, AMemberOfDiskMakesTheDriveWithADesktopPath) {
  const fs::path backing = work / "disk.img";
  make_disk(backing, DISK_SIZE);
  std::vector<std::pair<std::string, std::unique_ptr<LoopDevice>>> disks;
  disks.emplace_back(backing.string(), nullptr);
  const fs::path loop_backing = work / "loop.img";
  make_disk(loop_backing, DISK_SIZE);
  if (auto loop = LoopDevice::attach(loop_backing)) {
    const std::string node = loop->path();
    disks.emplace_back(node, std::move(loop));
  }

  for (const auto& [disk, loop] : disks) {
    SCOPED_TRACE(disk);
    owned_like_a_disk(disk);
    fake.list_one(disk, MODEL, DISK_SIZE);
    CommandHostClient host(HostLaunch{{fake.dir()}, DESKTOP_PATH, as_user(true), {"TMPDIR"}});
    EXPECT_EQ(run_job(host, iso(), disk), DONE);
    EXPECT_EQ(host.finish(), 0);
    expect_whole_volume(disk);
    EXPECT_TRUE(left_in("/var/tmp").empty());
    EXPECT_TRUE(left_in("/tmp").empty());
  }
}

// A user outside `disk` is told that the disk cannot be opened and why, in the raw mode's words,
// and nothing is written.
TEST_F(DesktopUser, AUserOutsideDiskIsToldWhyAndTheDiskIsUntouched) {
  const fs::path disk = work / "disk.img";
  make_disk(disk, DISK_SIZE);
  owned_like_a_disk(disk.string());
  fake.list_one(disk.string(), MODEL, DISK_SIZE);
  const DiskSnapshot before = snapshot(disk);

  CommandHostClient host(HostLaunch{{fake.dir()}, DESKTOP_PATH, as_user(false), {"TMPDIR"}});
  EXPECT_EQ(run_job(host, iso(), disk.string()),
            failed_status(format_text(texts::ERR_DEVICE_OPEN, "Permission denied (os error 13)")));
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(snapshot(disk) == before);
}

// The temporary space comes from the first of $TMPDIR, /var/tmp and /tmp that has room: a TMPDIR
// too small for the small files is passed over, and left as it was.
TEST_F(DesktopUser, ATemporaryFolderWithoutRoomIsPassedOver) {
  const fs::path small = work / "small-tmp";
  fs::create_directory(small);
  if (run("mount", {"-t", "tmpfs", "-o", "size=3m,mode=1777", "tmpfs", small.string()}).exit_code !=
      0)
    GTEST_SKIP() << "no file system can be mounted here";
  const fs::path disk = work / "disk.img";
  make_disk(disk, DISK_SIZE);
  fake.list_one(disk.string(), MODEL, DISK_SIZE);

  std::string status;
  {
    VariableSet tmpdir("TMPDIR", small.string());
    CommandHostClient host({fake.dir()});
    status = run_job(host, iso(), disk.string());
    EXPECT_EQ(host.finish(), 0);
  }
  const bool small_left_empty = fs::is_empty(small);
  run("umount", {small.string()});
  EXPECT_EQ(status, DONE);
  EXPECT_TRUE(small_left_empty);
  expect_whole_volume(disk);
}

// When none of them has room, the job says so before the erase, naming the space it needs and
// every folder it looked at.
TEST_F(DesktopUser, NoTemporaryFolderWithRoomIsRefusedBeforeTheErase) {
  if (run("unshare", {"-m", "true"}).exit_code != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  // Everything the job reads lies outside /tmp and /var/tmp, which the namespace covers: the
  // command host too, in the build folder.
  const std::string build = fs::canonical("/proc/self/exe").string();
  if (build.starts_with("/tmp/") || build.starts_with("/var/tmp/"))
    GTEST_SKIP() << "the build folder lies in a folder the namespace covers";
  const fs::path here = fs::current_path() / ("desktop-user-" + work.path().filename().string());
  fs::create_directory(here);
  const std::shared_ptr<void> remove_here(nullptr, [here](void*) { fs::remove_all(here); });
  std::optional<FakePrograms> query;
  {
    VariableSet tmpdir("TMPDIR", here.string());
    query.emplace();
  }
  const fs::path disk = here / "disk.img";
  const fs::path image = here / "win.iso";
  fs::copy_file(iso(), image);
  make_disk(disk, DISK_SIZE);
  query->list_one(disk.string(), MODEL, DISK_SIZE);
  const DiskSnapshot before = snapshot(disk);

  const std::vector<std::string> small_temporary_folders = in_mount_namespace(
      "mount -t tmpfs -o size=3m tmpfs /tmp && mount -t tmpfs -o size=3m tmpfs /var/tmp");
  CommandHostClient host(HostLaunch{{query->dir()}, "", small_temporary_folders, {"TMPDIR"}});
  const std::string status = run_job(host, image, disk.string());
  EXPECT_EQ(host.finish(), 0);
  const std::string text(texts::PS_ERR_STAGE_SPACE_LOW);
  const std::string named = format_text(text.substr(0, text.rfind("{}")), "/var/tmp、/tmp");
  EXPECT_NE(status.find(named), std::string::npos) << status;
  EXPECT_TRUE(snapshot(disk) == before);
}

}  // namespace
}  // namespace veldrin_desktop::testing
