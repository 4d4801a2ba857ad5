// The windows mode with files FAT32 cannot hold: an install.wim of 4 GiB or more is split into
// parts (exported first into a WIM without solid resources when it has them), another such file
// is refused. Slow (it writes several GiB), so it has a label of its own.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>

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
constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t LARGE_FILE_LIMIT = 4ull << 30;
// The ISO, the disk, and in the temporary folder the whole install.wim beside its parts, or a solid
// one beside its export and then the export beside its parts, at once.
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

// What Windows Setup takes from a WIM, image by image: the name, and every file with the hash and
// length of its content (how and where the content is stored may differ between two WIMs).
struct WimImage {
  std::string name;
  std::string files;
  bool operator==(const WimImage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const WimImage& image) {
  return out << image.name << ":\n" << image.files;
}

// The value of a "Field: value" or "Field = value" line, spaces around it trimmed.
std::string value_after(const std::string& line, char separator) {
  const std::string value = line.substr(line.find(separator) + 1);
  const auto first = value.find_first_not_of(' ');
  return first == std::string::npos ? ""
                                    : value.substr(first, value.find_last_not_of(' ') - first + 1);
}

std::vector<WimImage> images_in(const fs::path& wim, const std::vector<std::string>& refs = {}) {
  std::vector<WimImage> images;
  std::size_t count = 0;
  std::stringstream info(run_ok("wimlib-imagex", {"info", wim.string()}));
  for (std::string line; std::getline(info, line);) {
    if (line.starts_with("Image Count:"))
      count = std::stoul(value_after(line, ':'));
    if (line.starts_with("Name:"))
      images.push_back({value_after(line, ':'), ""});
  }
  if (images.size() != count)
    throw std::runtime_error(wim.string() + ": " + std::to_string(count) + " images, " +
                             std::to_string(images.size()) + " names");
  for (std::size_t index = 1; index <= count; ++index) {
    std::vector<std::string> args = {"dir", wim.string(), std::to_string(index), "--detailed"};
    args.insert(args.end(), refs.begin(), refs.end());
    std::stringstream listing(run_ok("wimlib-imagex", args));
    for (std::string line; std::getline(listing, line);) {
      if (line.starts_with("Full Path") || line.starts_with("Hash") ||
          line.starts_with("Uncompressed size"))
        images[index - 1].files += line + '\n';
    }
  }
  return images;
}

// A field of a WIM's header, as wimlib shows it.
std::string header_field(const fs::path& wim, const std::string& field) {
  std::stringstream header(run_ok("wimlib-imagex", {"info", "--header", wim.string()}));
  for (std::string line; std::getline(header, line);) {
    if (line.starts_with(field + ' '))
      return value_after(line, '=');
  }
  return "";
}

// The parts of a split install.wim on the volume, in their order (install.swm, install2.swm, ...)
// and with no other part beside them, copied into `folder` by mtools: each is GiB long.
std::vector<fs::path> copy_parts(const fs::path& disk, const std::vector<std::string>& paths,
                                 const fs::path& folder) {
  fs::create_directory(folder);
  std::vector<fs::path> parts;
  for (int number = 1;; ++number) {
    const std::string name =
        number == 1 ? "install.swm" : "install" + std::to_string(number) + ".swm";
    if (std::find(paths.begin(), paths.end(), "sources/" + name) == paths.end())
      break;
    run_ok("mcopy", {"-i", volume(disk), "::sources/" + name, (folder / name).string()});
    parts.push_back(folder / name);
  }
  const std::regex part(R"(sources/install[0-9]*\.swm)", std::regex::icase);
  EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                          [&](const std::string& path) { return std::regex_match(path, part); }),
            static_cast<std::ptrdiff_t>(parts.size()));
  return parts;
}

std::string last_line(std::string text) {
  while (text.ends_with('\n'))
    text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

std::uint64_t largest_number_in(const std::string& text) {
  std::uint64_t largest = 0;
  const std::regex number("[0-9]+");
  for (auto found = std::sregex_iterator(text.begin(), text.end(), number);
       found != std::sregex_iterator(); ++found)
    largest = std::max<std::uint64_t>(largest, std::stoull(found->str()));
  return largest;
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
  {
    // A split that fails part-way through its first part, as on a temporary folder that fills
    // up, while that part is already streaming onto the volume: the job ends with wimlib's own
    // words, never as done.
    const fs::path tools = work / "tools";
    fs::create_directory(tools);
    const std::string limit = std::to_string((1 << 30) / 1024);
    write_file(tools / "wimlib-imagex",
               "#!/bin/bash\nif [[ $1 == split ]]; then trap '' XFSZ; ulimit -f " + limit +
                   "; fi\nexec " + program_on_path("wimlib-imagex") + " \"$@\"\n");
    fs::permissions(tools / "wimlib-imagex", fs::perms::owner_all);
    PathFirst failing_split(tools);
    auto failed = make(iso, disk_of(disk, total + (512 + 8 + 64) * MiB));
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(std::regex_search(failed.error(), std::regex("File too large")) &&
                std::regex_search(failed.error(), std::regex("wimlib-imagex 拆分失败：[0-9]+\n$")))
        << failed.error();
    fs::remove(disk);
  }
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

// Current media ship install.wim with solid resources, which wimlib does not split: it is exported
// into a WIM without them, and that is split. The parts, read back from the volume, are one whole
// set that holds every edition with every file of the original.
TEST_F(LargeFiles, ASolidInstallWimOf4GiBIsExportedAndSplit) {
  const fs::path tree = work / "tree";
  const fs::path wim = tree / "sources/install.wim";
  run_ok("bash", {VELDRIN_MAKE_FIXTURE, "solid-large-wim", wim.string(),
                  std::to_string(LARGE_FILE_LIMIT + 64 * MiB)});
  ASSERT_GE(fs::file_size(wim), LARGE_FILE_LIMIT);
  const ProcessOutput split =
      run("wimlib-imagex", {"split", wim.string(), (work / "part.swm").string(), "3800"});
  ASSERT_EQ(split.exit_code, 68) << split.stdout_bytes << split.stderr_bytes;
  const std::vector<WimImage> editions = images_in(wim);
  ASSERT_GE(editions.size(), 2u);
  const fs::path iso = work / "win.iso";
  make_iso(tree, iso);
  fs::remove(wim);
  const auto small_files = files_under(tree);

  const fs::path disk = work / "disk.img";
  const auto started = std::chrono::steady_clock::now();
  auto outcome = make(iso, disk_of(disk, 16ull << 30));
  std::cout << "the export and split job took "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                started)
                   .count()
            << " s\n";
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  fs::remove(iso);

  const auto paths = volume_paths(disk);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "sources/install.wim"), 0);
  const fs::path parts = work / "parts";
  const std::vector<fs::path> copied = copy_parts(disk, paths, parts);
  ASSERT_GE(copied.size(), 2u);
  for (const fs::path& part : copied)
    EXPECT_LE(fs::file_size(part), 3800 * MiB) << part;
  fs::remove(disk);

  const std::string set = "--ref=" + (parts / "install*.swm").string();
  run_ok("wimlib-imagex", {"verify", copied.front().string(), set});
  // The version of a WIM without solid resources, which every Windows Setup reads.
  EXPECT_EQ(header_field(copied.front(), "Version"), "0x10d00");
  EXPECT_EQ(images_in(copied.front(), {set}), editions);

  for (const auto& [path, bytes] : small_files) {
    if (path != "sources/install.wim") {
      EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    }
  }
}

// The export needs room for the WIM beside its export; when no temporary folder has it, the job
// says so before the erase, naming the room it needs and where it looked. Here /tmp and /var/tmp
// are small, in a mount namespace of the job's own, and TMPDIR is unset. The WIM only has the
// header and the length of a solid one: the room is judged before anything else of it is read.
TEST_F(LargeFiles, NoRoomToExportASolidInstallWimIsFoundBeforeTheErase) {
  const std::string build = fs::canonical("/proc/self/exe").string();
  if (build.starts_with("/tmp/") || build.starts_with("/var/tmp/") ||
      run("unshare", {"-m", "true"}).exit_code != 0)
    GTEST_SKIP() << "needs a mount namespace and a build folder outside /tmp and /var/tmp";
  // The media and the disk lie beside the build, outside the folders the namespace covers.
  const fs::path here = fs::current_path() / ("split-" + work.path().filename().string());
  fs::create_directory(here);
  const std::shared_ptr<void> remove_here(nullptr, [here](void*) { fs::remove_all(here); });
  std::optional<FakePrograms> query;
  {
    VariableSet tmpdir("TMPDIR", here.string());
    query.emplace();
  }
  const fs::path tree = work / "tree";
  const fs::path wim = tree / "sources/install.wim";
  run_ok("bash",
         {VELDRIN_MAKE_FIXTURE, "solid-wim", wim.string(), std::to_string(LARGE_FILE_LIMIT + MiB)});
  const fs::path iso = here / "win.iso";
  make_iso(tree, iso);
  fs::remove_all(tree);
  const fs::path disk = here / "disk.img";
  constexpr std::uint64_t disk_size = 64ull << 30;
  make_disk(disk, disk_size);
  query->list_one(disk.string(), MODEL, disk_size);
  const DiskSnapshot before = snapshot(disk);

  // Room for the small files, none for the WIM.
  CommandHostClient host(HostLaunch{{query->dir()},
                                    "",
                                    in_mount_namespace("mount -t tmpfs -o size=64m tmpfs /tmp && "
                                                       "mount -t tmpfs -o size=64m tmpfs /var/tmp"),
                                    {"TMPDIR"}});
  const std::string answer = windows_job(host, iso, disk.string(), MODEL, disk_size);
  EXPECT_EQ(host.finish(), 0);
  EXPECT_TRUE(snapshot(disk) == before);
  const json status = json::parse(answer, nullptr, false);
  ASSERT_TRUE(status.is_object() && status.value("error", false)) << answer;
  // What the script said follows the failure's own words; the reason is its last line.
  const std::string failed = format_text(texts::ERR_INSTALLER_FAILED, "", "");
  const std::string text = status["status"].get<std::string>();
  ASSERT_TRUE(text.starts_with(failed)) << text;
  const std::string reason = last_line(text.substr(failed.size()));
  EXPECT_TRUE(reason.starts_with("临时文件夹")) << reason;
  EXPECT_NE(reason.find("/var/tmp"), std::string::npos) << reason;
  EXPECT_GT(largest_number_in(reason), LARGE_FILE_LIMIT + MiB) << reason;
}

}  // namespace
}  // namespace veldrin_desktop::testing
