// The follower beside a real wimlib splitting a WIM: each part followed from the moment it
// appears, with the writer's pipe held by wimlib alone, as the installer script runs them.

#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "follower_process.hpp"
#include "platform/process.hpp"
#include "support/temp_dir.hpp"
#include "wim_fixture.hpp"

namespace veldrin_desktop::follow_part {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FollowerProcess;
using testing::WriterPipe;
using veldrin_desktop::testing::read_file;
using veldrin_desktop::testing::write_file;

constexpr std::size_t MIB = 1 << 20;
// 12 files of 3.5 MiB in parts of at most 16 MiB: four files to a part.
constexpr int FILES = 12;
constexpr int PARTS = 3;

std::string sent_form(std::string part) {
  part.replace(0, 208, 208, '\0');
  return part;
}

fs::path part_path(const fs::path& folder, int number) {
  return folder / (number == 1 ? "install.swm" : "install" + std::to_string(number) + ".swm");
}

// Whether wimlib has made the part's file, waited for until it has, or has ended without it.
bool wait_for_part(const fs::path& path, pid_t wimlib) {
  while (!fs::exists(path)) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(wimlib), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0)
      return fs::exists(path);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class WimlibSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937_64 random(3800);
    fs::create_directory(dir / "tree");
    for (int file = 0; file < FILES; ++file)
      write_file(dir / "tree" / ("file" + std::to_string(file)),
                 testing::random_bytes(7 * MIB / 2, random));
    auto captured = run_process(
        "wimlib-imagex", {"capture", (dir / "tree").string(), wim.string(), "--compress=none"});
    ASSERT_TRUE(captured) << captured.error();
    ASSERT_EQ(captured->exit_code, 0) << captured->stderr_bytes;
    fs::create_directory(parts);
  }

  veldrin_desktop::testing::TempDir dir;
  const fs::path wim = dir / "install.wim";
  const fs::path parts = dir / "parts";
};

TEST_F(WimlibSplit, EveryPartIsSentWholeWhileWimlibWritesIt) {
  std::vector<std::unique_ptr<WriterPipe>> pipes;
  std::vector<int> write_ends;
  for (int part = 0; part < PARTS; ++part) {
    pipes.push_back(std::make_unique<WriterPipe>());
    write_ends.push_back(pipes.back()->write_end());
  }
  const pid_t wimlib = testing::start_holding(
      {"wimlib-imagex", "split", wim.string(), part_path(parts, 1).string(), "16"}, write_ends);
  for (const auto& pipe : pipes)
    pipe->close_write_end();

  std::vector<std::unique_ptr<FollowerProcess>> followers;
  for (int part = 1; part <= PARTS; ++part) {
    ASSERT_TRUE(wait_for_part(part_path(parts, part), wimlib)) << "no part " << part;
    followers.push_back(std::make_unique<FollowerProcess>(
        std::vector<std::string>{part_path(parts, part).string()}, pipes[part - 1]->read_end()));
  }
  EXPECT_EQ(testing::wait_exit(wimlib), 0);
  EXPECT_FALSE(fs::exists(part_path(parts, PARTS + 1)));

  for (int part = 1; part <= PARTS; ++part) {
    SCOPED_TRACE("part " + std::to_string(part));
    const auto ended = followers[part - 1]->wait();
    EXPECT_EQ(ended.exit_code, 0) << ended.error;
    EXPECT_EQ(ended.error, "");
    const std::string whole = read_file(part_path(parts, part));
    ASSERT_GT(whole.size(), 10 * MIB);
    EXPECT_TRUE(ended.output == sent_form(whole))
        << ended.output.size() << " bytes sent of " << whole.size();
  }

  // Followed again once finished, the writer long gone: the same bytes.
  WriterPipe gone;
  gone.close_write_end();
  for (int part = 1; part <= PARTS; ++part) {
    FollowerProcess again({part_path(parts, part).string()}, gone.read_end());
    const auto ended = again.wait();
    EXPECT_EQ(ended.exit_code, 0) << ended.error;
    EXPECT_TRUE(ended.output == sent_form(read_file(part_path(parts, part))));
  }
}

}  // namespace
}  // namespace veldrin_desktop::follow_part
