// A split job as a desktop user meets it: /tmp a small file system in memory (a mount namespace
// of the job's own), no TMPDIR, room on disk in /var/tmp, and media that spell their folder and
// install.wim otherwise ("Sources/Install.WIM"). Slow: several GiB pass through the tools.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "installer_fixture.hpp"
#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* MODEL = "Fake Stick";
constexpr std::uint64_t GiB = 1ull << 30;

TEST(SplitInANamespace, ASmallTmpAndAnotherSpellingStillMakeTheDrive) {
  const std::string build = fs::canonical("/proc/self/exe").string();
  if (build.starts_with("/tmp/") || run("unshare", {"-m", "true"}).exit_code != 0)
    GTEST_SKIP() << "needs a mount namespace and a build folder outside /tmp";
  // The media and the disk lie beside the build, outside the /tmp that the namespace covers.
  const fs::path here = fs::current_path() / ("split-namespace-" + std::to_string(::getpid()));
  fs::create_directory(here);
  const std::shared_ptr<void> remove_here(nullptr, [here](void*) { fs::remove_all(here); });
  ASSERT_GE(fs::space("/var/tmp").available, 12 * GiB) << "the split needs room in /var/tmp";
  std::optional<FakePrograms> query;
  {
    VariableSet tmpdir("TMPDIR", here.string());
    query.emplace();
  }

  const fs::path tree = here / "tree";
  make_media_tree(tree, "SPELLING");
  fs::rename(tree / "sources", tree / "Sources");
  fs::remove(tree / "Sources/install.wim");
  run_ok("bash", {VELDRIN_MAKE_FIXTURE, "big-wim", (tree / "Sources/Install.WIM").string(), "42"});
  ASSERT_GE(fs::file_size(tree / "Sources/Install.WIM"), 4 * GiB);
  const fs::path iso = here / "win.iso";
  make_iso(tree, iso);
  fs::remove(tree / "Sources/Install.WIM");
  const fs::path disk = here / "disk.img";
  const std::uint64_t size = 8 * GiB;
  make_disk(disk, size);
  query->list_one(disk.string(), MODEL, size);

  CommandHostClient host(HostLaunch{
      {query->dir()}, "", in_mount_namespace("mount -t tmpfs -o size=64m tmpfs /tmp"), {"TMPDIR"}});
  const std::string status =
      windows_job(host, iso, disk.string(), MODEL, size, std::chrono::minutes(20));
  EXPECT_EQ(host.finish(), 0);
  ASSERT_EQ(status,
            R"({"busy":false,"progress":1.0,"status":"制作完成，请安全弹出设备。","error":false})");

  // The parts stand in the ISO's own folder; everything else is there byte for byte.
  const auto paths = volume_paths(disk);
  for (const char* part : {"Sources/install.swm", "Sources/install2.swm"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), part), paths.end()) << part;
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "Sources/Install.WIM"), paths.end());
  for (const auto& [path, bytes] : files_under(tree))
    EXPECT_TRUE(volume_file(disk, path) == bytes) << path;
}

}  // namespace
}  // namespace veldrin_desktop::testing
