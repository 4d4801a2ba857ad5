// The windows mode with files FAT32 cannot hold: an install.wim of 4 GiB or more is split into
// parts, another such file is refused. Slow (it writes several GiB), so it has a label of its own.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "../backend/messages.hpp"
#include "backend/installer.hpp"
#include "installer_fixture.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* MODEL = "Fake Stick";
constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t LARGE_FILE_LIMIT = 4ull << 30;
// The ISO, the disk, the whole install.wim and its parts in the temporary folder at once.
constexpr std::uint64_t SPACE_NEEDED = 20ull << 30;

Outcome<void> make(const fs::path& iso, const Device& device) {
  Outcome<void> outcome;
  collect(
      [&](JobSender sender) { outcome = make_windows_installer(iso.string(), device, sender); });
  return outcome;
}

std::uint64_t total_size(const fs::path& tree) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(tree))
    total += entry.is_regular_file() ? entry.file_size() : 0;
  return total;
}

class LargeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path temporary = fs::temp_directory_path();
    const auto available = fs::space(temporary).available;
    std::cout << "free space at " << temporary << ": " << available / MiB << " MiB\n";
    ASSERT_GE(available, SPACE_NEEDED)
        << "these tests need " << SPACE_NEEDED / MiB << " MiB free at " << temporary;
    make_media_tree(work / "tree", "SPLIT");
  }

  Device disk_of(const fs::path& disk, std::uint64_t size) {
    make_disk(disk, size);
    fake.list_one(disk.string(), MODEL, size);
    return Device{disk.string(), MODEL, size, false};
  }

  // The job on a fresh disk of `size` fails with `reason` as its last line, the disk untouched.
  void expect_refused(const fs::path& iso, std::uint64_t size, std::string_view reason) {
    const fs::path disk = work / "refused.img";
    const Device device = disk_of(disk, size);
    const DiskSnapshot before = snapshot(disk);
    auto outcome = make(iso, device);
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().ends_with(std::string(reason) + "\n")) << outcome.error();
    EXPECT_TRUE(snapshot(disk) == before);
    fs::remove(disk);
  }

  TempDir work;
  FakePrograms fake;
  PathFirst path_first{fake.dir()};
};

TEST_F(LargeFiles, AnInstallWimOf4GiBIsSplitAndCountedWhole) {
  const fs::path tree = work / "tree";
  const fs::path wim = tree / "sources/install.wim";
  run_ok("bash", {VELDRIN_MAKE_FIXTURE, "big-wim", wim.string(), "45"});
  const std::uint64_t wim_size = fs::file_size(wim);
  ASSERT_GE(wim_size, LARGE_FILE_LIMIT);
  const std::uint64_t total = total_size(tree);
  const fs::path iso = work / "win.iso";
  make_iso(tree, iso);
  fs::remove(wim);
  const auto small_files = files_under(tree);

  // Room for everything but install.wim's last GiB: refused, so the whole length was counted.
  expect_refused(iso, total - (1 << 30) + (512 + 8) * MiB, texts::PS_ERR_CONTENT_TOO_LARGE);

  const fs::path disk = work / "disk.img";
  const auto started = std::chrono::steady_clock::now();
  auto outcome = make(iso, disk_of(disk, total + (512 + 8 + 64) * MiB));
  std::cout << "the split job took "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                started)
                   .count()
            << " s\n";
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  fs::remove(iso);

  // install.wim is not there whole; its parts are, each at most 3800 MB, and together they are
  // the image again.
  const auto paths = volume_paths(disk);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "sources/install.wim"), 0);
  const fs::path parts = work / "parts";
  fs::create_directory(parts);
  std::uint64_t parts_size = 0;
  for (const std::string name : {"install.swm", "install2.swm"}) {
    ASSERT_NE(std::find(paths.begin(), paths.end(), "sources/" + name), paths.end()) << name;
    run_ok("mcopy", {"-i", volume(disk), "::sources/" + name, (parts / name).string()});
    EXPECT_LE(fs::file_size(parts / name), 3800 * MiB) << name;
    parts_size += fs::file_size(parts / name);
  }
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "sources/install3.swm"), 0);
  EXPECT_GE(parts_size, wim_size);
  fs::remove(disk);
  run_ok("wimlib-imagex", {"verify", (parts / "install.swm").string(),
                           "--ref=" + (parts / "install*.swm").string()});

  for (const auto& [path, bytes] : small_files) {
    if (path != "sources/install.wim") {
      EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    }
  }
}

TEST_F(LargeFiles, AnotherFileOf4GiBIsRefusedWithItsPath) {
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "support");
  write_file(tree / "support/big.bin", "");
  fs::resize_file(tree / "support/big.bin", LARGE_FILE_LIMIT);
  const fs::path iso = work / "win.iso";
  make_iso(tree, iso);
  fs::remove_all(tree);

  expect_refused(iso, 64ull << 30, std::string(texts::PS_ERR_FILE_TOO_LARGE) + "/support/big.bin");
}

// An install.wim of 4 GiB or more with solid resources, which wimlib cannot split, is exported
// into a WIM without them; an export that FAT32 holds whole is copied whole, under the ISO's name.
TEST_F(LargeFiles, ASolidInstallWimIsExportedFirst) {
  const fs::path tree = work / "tree";
  const fs::path wim = tree / "sources/install.wim";
  run_ok("bash",
         {VELDRIN_MAKE_FIXTURE, "solid-wim", wim.string(), std::to_string(LARGE_FILE_LIMIT + MiB)});
  const ProcessOutput split =
      run("wimlib-imagex", {"split", wim.string(), (work / "part.swm").string(), "3800"});
  ASSERT_EQ(split.exit_code, 68) << split.stdout_bytes << split.stderr_bytes;
  const fs::path iso = work / "win.iso";
  make_iso(tree, iso);
  fs::remove_all(tree);

  const fs::path disk = work / "disk.img";
  auto outcome = make(iso, disk_of(disk, 16ull << 30));
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  const auto paths = volume_paths(disk);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "sources/install.swm"), 0);
  ASSERT_EQ(std::count(paths.begin(), paths.end(), "sources/install.wim"), 1);
  const fs::path exported = work / "exported.wim";
  run_ok("mcopy", {"-i", volume(disk), "::sources/install.wim", exported.string()});
  run_ok("wimlib-imagex", {"verify", exported.string()});
  const std::string header = run_ok("wimlib-imagex", {"info", "--header", exported.string()});
  EXPECT_NE(header.find("Version                     = 0x10d00"), std::string::npos) << header;
}

}  // namespace
}  // namespace veldrin_desktop::testing
