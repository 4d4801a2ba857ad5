// The windows mode for real: the embedded script with the real tools, on sparse files standing
// in for disks. Nothing is mounted; a written disk is read back with mtools and booted in QEMU.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "../backend/messages.hpp"
#include "backend/installer.hpp"
#include "installer_fixture.hpp"
#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* MODEL = "Fake Stick";
constexpr const char* MARKER = "WINSETUP-BOOTED";

// One media tree for the whole suite: its boot loader takes the longest to build.
class WindowsMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new TempDir;
    make_media_tree(media_->path() / "tree", MARKER);
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  static fs::path tree() { return media_->path() / "tree"; }

  // A fresh disk file of `size` bytes, the one USB disk the query lists.
  Device listed_disk(const fs::path& disk, std::uint64_t size) {
    make_disk(disk, size);
    fake.list_one(disk.string(), MODEL, size);
    return Device{disk.string(), MODEL, size, false};
  }

  TempDir work;
  FakePrograms fake;

 private:
  static inline TempDir* media_ = nullptr;
};

Outcome<void> make(const std::string& image, const Device& device) {
  Outcome<void> outcome;
  collect([&](JobSender sender) { outcome = make_windows_installer(image, device, sender); });
  return outcome;
}

// The script's text arrives as the last line of its standard error.
std::string failed_with(std::string_view text) {
  return std::string(text) + "\n";
}

struct Refusal {
  const char* name;
  std::uint64_t disk_size;
  // Changes the copy of the tree, the listing, the paths or the PATH before the run; may return
  // something that must live until the run has ended.
  std::function<std::shared_ptr<void>(fs::path& tree, fs::path& iso, fs::path& disk, Device&,
                                      const FakePrograms&)>
      arrange;
  std::string error_ends_with;
};

TEST_F(WindowsMode, RefusalsLeaveTheDiskUntouched) {
  auto as_listed = [](fs::path&, fs::path&, fs::path&, Device&, const FakePrograms&) {
    return std::shared_ptr<void>();
  };
  auto remove = [](const char* path) {
    return [=](fs::path& tree, fs::path&, fs::path&, Device&, const FakePrograms&) {
      fs::remove(tree / path);
      return std::shared_ptr<void>();
    };
  };
  const Refusal refusals[] = {
      {"no boot.wim", 600 << 20, remove("sources/boot.wim"),
       failed_with(texts::PS_ERR_NOT_WINDOWS_MEDIA)},
      {"no install.wim", 600 << 20, remove("sources/install.wim"),
       failed_with(texts::PS_ERR_NOT_WINDOWS_MEDIA)},
      {"no bootx64.efi", 600 << 20, remove("efi/boot/bootx64.efi"),
       failed_with(texts::PS_ERR_NOT_WINDOWS_MEDIA)},
      // The partition would be 512 MiB: no room for the headroom beside the content.
      {"content too large", 520 << 20, as_listed, failed_with(texts::PS_ERR_CONTENT_TOO_LARGE)},
      {"another disk size before the first check", 600 << 20,
       [](fs::path&, fs::path&, fs::path& disk, Device&, const FakePrograms& query) {
         query.list_one(disk.string(), MODEL, (600 << 20) + 512);
         return std::shared_ptr<void>();
       },
       failed_with(texts::PS_ERR_DISK_CHANGED_OR_SYSTEM)},
      {"another model before the first check", 600 << 20,
       [](fs::path&, fs::path&, fs::path& disk, Device&, const FakePrograms& query) {
         query.list_one(disk.string(), "Other Stick", 600 << 20);
         return std::shared_ptr<void>();
       },
       failed_with(texts::PS_ERR_DISK_CHANGED_OR_SYSTEM)},
      // The listing changes between the script's two checks: its second query waits at a gate
      // until the answer has changed.
      {"unplugged before the erase", 600 << 20,
       [](fs::path&, fs::path&, fs::path&, Device&, const FakePrograms& query) {
         query.close_gate(2);
         auto unplug = std::make_shared<std::thread>([&query] {
           const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
           while (query.calls() < 2 && std::chrono::steady_clock::now() < end)
             std::this_thread::sleep_for(std::chrono::milliseconds(10));
           query.answer("");
           query.open_gate(2);
         });
         return std::shared_ptr<void>(unplug.get(), [unplug](void*) { unplug->join(); });
       },
       failed_with(texts::PS_ERR_DISK_CHANGED_BEFORE_ERASE)},
      // A regular file standing in for a disk holds the image when it is the image.
      {"the image on the target", 600 << 20,
       [](fs::path&, fs::path& iso, fs::path& disk, Device& device, const FakePrograms& query) {
         fs::create_hard_link(disk, iso.parent_path() / "disk.iso");
         iso = iso.parent_path() / "disk.iso";
         query.list_one(disk.string(), MODEL, device.size);
         return std::shared_ptr<void>();
       },
       failed_with(texts::PS_ERR_IMAGE_ON_TARGET_DISK)},
      {"an image that is no ISO", 600 << 20,
       [](fs::path&, fs::path& iso, fs::path&, Device&, const FakePrograms&) {
         iso = iso.parent_path() / "random.iso";
         write_file(iso, std::string(1 << 16, 'r'));
         return std::shared_ptr<void>();
       },
       failed_with(texts::PS_ERR_MOUNTED_ISO_UNREADABLE)},
      {"an image that is a folder", 600 << 20,
       [](fs::path&, fs::path& iso, fs::path&, Device&, const FakePrograms&) {
         iso = iso.parent_path() / "folder.iso";
         fs::create_directory(iso);
         return std::shared_ptr<void>();
       },
       failed_with(texts::PS_ERR_IMAGE_NOT_ON_LOCAL_DRIVE)},
      // ISO 9660 with Rock Ridge: FAT32 has no links, and 7-Zip would make one in the stage.
      {"a link in the image", 600 << 20,
       [](fs::path& tree, fs::path& iso, fs::path&, Device&, const FakePrograms&) {
         fs::create_symlink("boot.wim", tree / "sources/link.wim");
         run_ok("genisoimage", {"-quiet", "-r", "-o", iso.string(), tree.string()});
         return std::shared_ptr<void>();
       },
       failed_with(std::string(texts::PS_ERR_NOT_PLAIN_FILE) + "/sources/link.wim")},
      {"a relative disk path", 600 << 20,
       [](fs::path&, fs::path&, fs::path&, Device& device, const FakePrograms&) {
         device.path = "disk.img";
         return std::shared_ptr<void>();
       },
       std::string(texts::ERR_INVALID_DISK_PATH)},
  };

  PathFirst path_first(fake.dir());
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    TempDir run_dir;
    fs::path tree = run_dir / "tree";
    fs::copy(this->tree(), tree, fs::copy_options::recursive);
    fs::path iso = run_dir / "win.iso";
    fs::path disk = run_dir / "disk.img";
    make_disk(disk, refusal.disk_size);
    Device device{disk.string(), MODEL, refusal.disk_size, false};
    fake.answer("");
    fake.list_one(disk.string(), MODEL, refusal.disk_size);
    write_file(fake.dir() / "ps.calls", "");

    auto keep = refusal.arrange(tree, iso, disk, device, fake);
    if (!fs::exists(iso))
      make_iso(tree, iso);
    const DiskSnapshot before = snapshot(disk);
    auto outcome = make(iso.string(), device);
    keep.reset();

    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().ends_with(refusal.error_ends_with)) << outcome.error();
    EXPECT_TRUE(snapshot(disk) == before);
  }
}

// Names that FAT32 cannot hold, or cannot tell apart, or that mtools would write under another
// name, are refused before the erase, naming the paths: otherwise one file would stand in for two,
// or a tool would stop or spin after the erase. 7-Zip lists ":", "*" and control characters as "_",
// so those come as collisions.
TEST_F(WindowsMode, NamesFat32CannotHoldAreRefusedUntouched) {
  struct Names {
    std::vector<std::string> files;
    std::string error;
  };
  const auto invalid = [](const std::string& path) {
    return std::string(texts::PS_ERR_NAME_NOT_FAT32) + path;
  };
  const auto collide = [](const std::string& first, const std::string& second) {
    return format_text(texts::PS_ERR_NAMES_COLLIDE, first, second);
  };
  const Names table[] = {
      {{"sources/A.txt", "sources/a.txt"}, collide("/sources/A.txt", "/sources/a.txt")},
      {{"É.txt", "é.txt"}, collide("/É.txt", "/é.txt")},
      {{"Docs/a.txt", "docs/b.txt"}, collide("/Docs", "/docs")},
      {{"Setup.exe"}, collide("/Setup.exe", "/setup.exe")},
      {{"a:b.txt", "a*b.txt"}, collide("/a_b.txt", "/a_b.txt")},
      {{"readme", "readme."}, invalid("/readme.")},
      {{"bad./file.txt"}, invalid("/bad.")},
      {{"name "}, invalid("/name ")},
      {{"say \"hi\".txt"}, invalid("/say \"hi\".txt")},
      {{"a<b.txt"}, invalid("/a<b.txt")},
      {{"a>b.txt"}, invalid("/a>b.txt")},
      {{"a|b.txt"}, invalid("/a|b.txt")},
      // FAT32 holds it, but mtools writes it only as the short name "d".
      {{"\u01C5.txt"}, invalid("/\u01C5.txt")},
      // Windows opens a device for these, with an extension or without.
      {{"CON"}, invalid("/CON")},
      {{"sources/aux.txt"}, invalid("/sources/aux.txt")},
      {{"Lpt9.log"}, invalid("/Lpt9.log")},
      {{"com1.tar.gz"}, invalid("/com1.tar.gz")},
  };

  PathFirst path_first(fake.dir());
  for (const Names& names : table) {
    SCOPED_TRACE(names.error);
    TempDir run_dir;
    const fs::path tree = run_dir / "tree";
    fs::copy(this->tree(), tree, fs::copy_options::recursive);
    for (const auto& file : names.files) {
      fs::create_directories((tree / file).parent_path());
      write_file(tree / file, file);
    }
    const fs::path iso = run_dir / "win.iso";
    const fs::path disk = run_dir / "disk.img";
    make_iso(tree, iso);
    const Device device = listed_disk(disk, 600 << 20);
    const DiskSnapshot before = snapshot(disk);

    auto outcome = make(iso.string(), device);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().ends_with(failed_with(names.error))) << outcome.error();
    EXPECT_TRUE(snapshot(disk) == before);
  }
}

// A failure after the erase is reported with the reason alone: the failing tool's own words, and
// none of the routine output of the steps that went well before it (such as mkfs.fat's warning
// about the block count).
TEST_F(WindowsMode, AFailureAfterTheEraseSaysOnlyWhatFailed) {
  const fs::path tools = work / "tools";
  fs::create_directory(tools);
  // The volume's copy runs into a file-size limit a little way into the data area, as a drive
  // that fails mid-copy; what the failing mcopy said is kept for comparison.
  write_file(tools / "mcopy",
             "#!/bin/bash\n"
             "trap '' XFSZ\n"
             "ulimit -f 3200\n"
             "said=$(" +
                 program_on_path("mcopy") +
                 " \"$@\" 2>&1) && exit 0\n"
                 "code=$?\n"
                 "printf '%s\\n' \"$said\" | tee '" +
                 (work / "failed").string() +
                 "'\n"
                 "printf '%s' $code >'" +
                 (work / "code").string() +
                 "'\n"
                 "exit $code\n");
  fs::permissions(tools / "mcopy", fs::perms::owner_all);

  const fs::path iso = work / "win.iso";
  const fs::path disk = work / "disk.img";
  make_iso(tree(), iso);
  const Device device = listed_disk(disk, 1ull << 30);
  PathFirst path_first(fake.dir());

  Outcome<void> outcome;
  {
    PathFirst failing_drive(tools);
    outcome = make(iso.string(), device);
  }
  ASSERT_FALSE(outcome.ok());
  const std::string said = read_file(work / "failed");
  ASSERT_NE(said.find("File too large"), std::string::npos) << said;
  // Of its words the last five distinct lines; mtools repeats itself for every block it could
  // not write, and may even crash on the way out.
  std::vector<std::string> lines;
  std::istringstream words(said);
  for (std::string line; std::getline(words, line);) {
    if (lines.empty() || lines.back() != line)
      lines.push_back(line);
  }
  std::string kept;
  for (std::size_t i = lines.size() > 5 ? lines.size() - 5 : 0; i < lines.size(); ++i)
    kept += lines[i] + "\n";
  const int code = std::stoi(read_file(work / "code"));
  const std::string reason =
      code > 128 ? "复制文件：mcopy 被信号 SIG" + std::string(sigabbrev_np(code - 128)) + " 终止。"
                 : "复制文件：mcopy 失败，退出码 " + std::to_string(code) + "。";
  EXPECT_EQ(outcome.error(), format_text(texts::ERR_INSTALLER_FAILED, "", kept + reason + "\n"));
}

// The listed disk path reaches no shell, whatever it holds: mtools would expand it through one.
TEST_F(WindowsMode, ADiskPathNeverReachesAShell) {
  // A shell would run these in the working directory, which the script shares with the test.
  const std::string name = "veldrin-ran-" + work.path().filename().string();
  const fs::path marker = fs::current_path() / name;
  const fs::path disk =
      work / ("disk $(touch " + name + ") `touch " + name + "`; touch " + name + ".img");
  const fs::path iso = work / "win.iso";
  make_iso(tree(), iso);
  const Device device = listed_disk(disk, 1ull << 30);
  PathFirst path_first(fake.dir());

  auto outcome = make(iso.string(), device);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_FALSE(fs::exists(marker));
  // Read back through a plain name: the test's own mtools must not run the commands either.
  const fs::path plain = work / "plain.img";
  fs::create_symlink(disk, plain);
  for (const auto& [path, bytes] : files_under(tree()))
    EXPECT_TRUE(volume_file(plain, path) == bytes) << path;
  EXPECT_FALSE(fs::exists(marker));
}

// mtools gives a long name a short one that depends on what the folder already holds; a literal
// short name that comes later in the real copy's order then lands on it, and one file would
// replace the other. The trial volume runs the same steps in the same order, so the clash is found
// before the erase. (Large files are copied by name, in the ISO's order: " " sorts before "F".)
TEST_F(WindowsMode, AShortNameClashOfTheRealOrderIsFoundBeforeTheErase) {
  const fs::path tree = work / "tree";
  fs::copy(this->tree(), tree, fs::copy_options::recursive);
  for (const char* name : {"LONG FILE NAME.BIN", "LONGFI~1.BIN"}) {
    write_file(tree / name, name);
    fs::resize_file(tree / name, 32 << 20);
  }
  const fs::path iso = work / "win.iso";
  make_iso(tree, iso);
  const Device device = listed_disk(work / "disk.img", 1ull << 30);
  const DiskSnapshot before = snapshot(work / "disk.img");
  PathFirst path_first(fake.dir());

  auto outcome = make(iso.string(), device);
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().ends_with(
      failed_with(std::string(texts::PS_ERR_NAME_NOT_FAT32) + "/LONG FILE NAME.BIN")))
      << outcome.error();
  EXPECT_TRUE(snapshot(work / "disk.img") == before);
}

// The ISO is read through the descriptor opened at the start: another file renamed onto its path
// during the job changes nothing of the volume, and the same file written in place is never
// reported done. The change comes while the real copy makes its folders (the second mmd).
TEST_F(WindowsMode, TheImageIsWrittenAsItWasOpened) {
  const fs::path iso = work / "win.iso";
  make_iso(tree(), iso);
  const fs::path other_tree = work / "other";
  make_media_tree(other_tree, "OTHER");
  const fs::path other = work / "other.iso";
  make_iso(other_tree, other);

  struct Change {
    const char* name;
    std::string command;
    bool done;
  };
  const Change changes[] = {
      {"renamed onto its path", "mv -f '" + other.string() + "' '" + iso.string() + "'", true},
      {"written in place",
       "printf x | dd of='" + iso.string() + "' bs=1 seek=100 conv=notrunc status=none", false},
  };
  PathFirst path_first(fake.dir());
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    if (!fs::exists(iso))
      make_iso(tree(), iso);
    const fs::path tools = work / "tools";
    fs::create_directories(tools);
    const std::string count = (tools / "count").string();
    write_file(tools / "mmd", "#!/bin/bash\ncount=$(cat '" + count + "' 2>/dev/null || echo 0)\n" +
                                  "echo $((count + 1)) >'" + count + "'\n" +
                                  "if ((count == 1)); then " + change.command + "; fi\n" + "exec " +
                                  program_on_path("mmd") + " \"$@\"\n");
    fs::permissions(tools / "mmd", fs::perms::owner_all);
    fs::remove(tools / "count");
    const fs::path disk = work / "disk.img";
    const Device device = listed_disk(disk, 1ull << 30);

    Outcome<void> outcome;
    {
      PathFirst changing(tools);
      outcome = make(iso.string(), device);
    }
    EXPECT_EQ(read_file(tools / "count"), "2\n");
    if (change.done) {
      ASSERT_TRUE(outcome.ok()) << outcome.error();
      for (const auto& [path, bytes] : files_under(tree()))
        EXPECT_TRUE(volume_file(disk, path) == bytes) << path;
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_TRUE(outcome.error().ends_with(failed_with(texts::PS_ERR_IMAGE_CHANGED)))
          << outcome.error();
    }
    fs::remove(disk);
  }
}

// A file that reaches the volume shorter than the ISO lists it (here: emptied in the stage just
// before mtools copies it) is never reported done: the volume's own record of every file's size
// is compared with the listing.
TEST_F(WindowsMode, AFileThatArrivesShortIsNeverDone) {
  const fs::path tools = work / "tools";
  fs::create_directory(tools);
  write_file(tools / "mcopy",
             "#!/bin/bash\n"
             "for arg; do\n"
             "  if [[ $arg == */setup.exe && -f $arg ]]; then : >\"$arg\"; fi\n"
             "done\n"
             "exec " +
                 program_on_path("mcopy") + " \"$@\"\n");
  fs::permissions(tools / "mcopy", fs::perms::owner_all);
  const fs::path iso = work / "win.iso";
  make_iso(tree(), iso);
  const Device device = listed_disk(work / "disk.img", 1ull << 30);
  PathFirst path_first(fake.dir());

  Outcome<void> outcome;
  {
    PathFirst shortening(tools);
    outcome = make(iso.string(), device);
  }
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().ends_with(
      failed_with(std::string(texts::PS_ERR_COPY_DIFFERS) + "/setup.exe")))
      << outcome.error();
}

// The disk that holds / is refused however well it matches the listing. The image does not
// exist, so that a broken check would end with another text, still before anything is erased.
TEST_F(WindowsMode, TheSystemDiskIsRefused) {
  const std::string source = run_ok("findmnt", {"-nv", "-o", "SOURCE", "/"});
  const std::string root = source.substr(0, source.find('\n'));
  if (root.rfind("/dev/", 0) != 0 || run("test", {"-b", root}).exit_code != 0)
    GTEST_SKIP() << "/ is not on a block device here";
  std::string disk = root;
  const std::string parent = run_ok("lsblk", {"-ndo", "PKNAME", root});
  if (parent.size() > 1)
    disk = "/dev/" + parent.substr(0, parent.find('\n'));
  const std::string size = run_ok("lsblk", {"-bndo", "SIZE", disk});
  const std::uint64_t disk_size = std::stoull(size);

  PathFirst path_first(fake.dir());
  fake.list_one(disk, MODEL, disk_size);
  auto outcome = make((work / "missing.iso").string(), Device{disk, MODEL, disk_size, false});
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().ends_with(failed_with(texts::PS_ERR_DISK_CHANGED_OR_SYSTEM)))
      << outcome.error();
}

std::string poll_until_done(CommandHostClient& host, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string status;
  while (std::chrono::steady_clock::now() < end) {
    const HostAnswer answer = host.call(host_request("job_status"));
    if (!answer.ok)
      return answer.text;
    status = answer.text;
    const json parsed = json::parse(status);
    EXPECT_TRUE(parsed["progress"] == 0.0 || parsed["progress"] == 1.0) << status;
    if (!parsed["busy"].get<bool>())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return status;
}

// Boots the disk as a USB stick on a UEFI machine; the serial line's text.
std::string boot_in_qemu(const fs::path& disk, const TempDir& work) {
  const fs::path vars = work / "OVMF_VARS.fd";
  fs::copy_file("/usr/share/OVMF/OVMF_VARS_4M.fd", vars);
  return run("timeout",
             {"180",        "qemu-system-x86_64",
              "-machine",   "q35",
              "-m",         "256",
              "-drive",     "if=pflash,format=raw,readonly=on,file=/usr/share/OVMF/OVMF_CODE_4M.fd",
              "-drive",     "if=pflash,format=raw,file=" + vars.string(),
              "-drive",     "if=none,id=stick,format=raw,file=" + disk.string(),
              "-device",    "qemu-xhci",
              "-device",    "usb-storage,drive=stick",
              "-nographic", "-nic",
              "none",       "-no-reboot"})
      .stdout_bytes;
}

TEST_F(WindowsMode, WritesABootableInstallationDriveThroughTheCommands) {
  const fs::path iso = work / "Win 安装.iso";
  const fs::path disk = work / "disk.img";
  constexpr std::uint64_t disk_size = 1ull << 30;
  make_iso(tree(), iso);
  make_disk(disk, disk_size);
  fake.list_one(disk.string(), MODEL, disk_size);

  CommandHostClient host({fake.dir()});
  EXPECT_EQ(host.call(host_request("start_job",
                                   {{"image", iso.string()},
                                    {"device", json::array({disk.string(), MODEL, disk_size})},
                                    {"mode", "windows"},
                                    {"confirmation", disk.string()}})),
            ok_answer("null"));
  EXPECT_EQ(poll_until_done(host, std::chrono::seconds(300)),
            R"({"busy":false,"progress":1.0,"status":"制作完成，请安全弹出设备。","error":false})");
  EXPECT_EQ(host.finish(), 0);
  EXPECT_EQ(fake.calls(), 4);  // start_job, the worker's re-check, the script's two checks

  // One Microsoft basic data partition from 1 MiB, the disk less 8 MiB long.
  const json table = json::parse(run_ok("sfdisk", {"-J", disk.string()}))["partitiontable"];
  EXPECT_EQ(table["label"], "gpt");
  ASSERT_EQ(table["partitions"].size(), 1u);
  EXPECT_EQ(table["partitions"][0]["type"], "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
  EXPECT_EQ(table["partitions"][0]["start"], 2048);
  EXPECT_EQ(table["partitions"][0]["size"], (disk_size - (8 << 20)) / 512);

  // A FAT32 boot sector labelled WINSETUP.
  const std::string boot_sector = read_bytes(disk, 1 << 20, 512);
  EXPECT_EQ(boot_sector.substr(0x47, 11), "WINSETUP   ");
  EXPECT_EQ(boot_sector.substr(0x52, 8), "FAT32   ");

  // Every file byte for byte; folders only where files are, so the empty one is absent.
  const auto files = files_under(tree());
  std::vector<std::string> expected;
  for (const auto& [path, bytes] : files) {
    expected.push_back(path);
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      expected.push_back(path.substr(0, slash + 1));
    EXPECT_TRUE(volume_file(disk, path) == bytes) << path;
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(volume_paths(disk), expected);
  EXPECT_TRUE(fs::is_directory(tree() / "空 文件夹"));

  EXPECT_NE(boot_in_qemu(disk, work).find(std::string("VELDRIN-") + MARKER), std::string::npos);
}

}  // namespace
}  // namespace veldrin_desktop::testing
