// The helper as the installer script runs it: beside the script's tools in the script's process
// group, on the disk the script holds open for reading, or on a file standing in for it.

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "process_group.hpp"
#include "support/loop_device.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::write_back {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::process_state;
using testing::ProcessGroup;
using testing::Start;

constexpr std::uint64_t MIB = 1 << 20;

// What of the file's page cache waits for the drive, read here as the helper cannot be asked.
std::optional<std::uint64_t> pending_bytes(int fd) {
  struct {
    std::uint64_t offset = 0, length = 0;
  } whole;
  struct {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } pages{};
  if (::syscall(451, fd, &whole, &pages, 0) != 0)
    return std::nullopt;
  return (pages.dirty + pages.writeback) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool installed(const std::string& tool) {
  for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    if (::access((fs::path(folder) / tool).c_str(), X_OK) == 0)
      return true;
  }
  return false;
}

std::string run_ok(const std::string& program, const std::vector<std::string>& args) {
  auto run = run_process(program, args, {{"MTOOLS_SKIP_CHECK", "1"}});
  if (!run)
    return program + ": " + run.error();
  return run->exit_code == 0 ? "" : program + ": " + run->stderr_bytes;
}

// A file whose every MiB differs from the others, so that a misplaced one shows.
void write_source(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk(MIB, '\0');
  for (std::uint64_t at = 0; at < size; at += MIB) {
    std::fill(chunk.begin(), chunk.end(), static_cast<char>('a' + at / MIB % 26));
    chunk.replace(0, 16, std::to_string(at / MIB));
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
}

class WriteBackHelper : public ::testing::Test {
 protected:
  veldrin_desktop::testing::TempDir dir;
  std::unique_ptr<ProcessGroup> group_of_script;
  int target = -1;
  pid_t script = 0;
  pid_t helper = 0;

  ~WriteBackHelper() override {
    if (target >= 0)
      ::close(target);
  }

  // The "script": it leads the group and holds the target open for reading as descriptor 3,
  // as the installer script holds its lock on the disk.
  void start_script(const std::string& path) {
    group_of_script = std::make_unique<ProcessGroup>();
    if (target >= 0)
      ::close(target);
    target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(target, 0) << path;
    script = group().start({{"sleep", "1000"}, target});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(held_target()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(fs::exists(held_target()));
  }
  std::string held_target() const { return "/proc/" + std::to_string(script) + "/fd/3"; }
  ProcessGroup& group() { return *group_of_script; }

  // Started as the script starts it; returns once it watches the target (its output closed).
  void start_helper(std::vector<std::string> limits = {}, bool without_cachestat = false,
                    bool interrupts_ignored = false) {
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    std::vector<std::string> args = {WRITE_BACK_PROGRAM, held_target(), std::to_string(script)};
    args.insert(args.end(), limits.begin(), limits.end());
    helper = group().start({.args = args,
                            .output = ready[1],
                            .without_cachestat = without_cachestat,
                            .interrupts_ignored = interrupts_ignored});
    ::close(ready[1]);
    pollfd closed{ready[0], POLLIN, 0};
    char byte;
    const bool said_ready = ::poll(&closed, 1, 10'000) == 1 && ::read(ready[0], &byte, 1) == 0;
    ::close(ready[0]);
    ASSERT_TRUE(said_ready) << "the helper did not close its output";
    ASSERT_FALSE(group().wait(helper, 0ms).has_value()) << "the helper has ended";
  }

  // A writer of the group that writes what the test feeds it, so that it runs as long as the test
  // wants, whatever the speed of this machine.
  struct FedWriter {
    pid_t pid = 0;
    int feed = -1;
  };
  FedWriter start_fed_writer() {
    int pipe[2];
    EXPECT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    FedWriter writer;
    writer.pid = group().start(
        {.args = {"dd", "of=" + held_target(), "bs=1M", "conv=notrunc", "status=none"},
         .input = pipe[0]});
    ::close(pipe[0]);
    writer.feed = pipe[1];
    ::fcntl(writer.feed, F_SETFL, O_NONBLOCK);
    return writer;
  }
  // What the pipe takes now, up to `most` bytes; 0 when it is full.
  static std::size_t feed(const FedWriter& writer, std::size_t most) {
    static const std::string zeros(MIB, '\0');
    const ssize_t put = ::write(writer.feed, zeros.data(), std::min(most, zeros.size()));
    return put > 0 ? static_cast<std::size_t>(put) : 0;
  }
  // Feeds the writer until it is stopped.
  bool becomes_stopped(const FedWriter& writer) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (process_state(writer.pid) != 'T') {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      if (feed(writer, MIB) == 0)
        std::this_thread::sleep_for(1ms);
    }
    return true;
  }
};

struct Volume {
  std::string name;
  bool loop_device;
  friend void PrintTo(const Volume& volume, std::ostream* out) { *out << volume.name; }
};

class BoundedWhileMcopyWrites : public WriteBackHelper,
                                public ::testing::WithParamInterface<Volume> {};

// The windows mode's own writer: mcopy through the descriptor's name, 200 MiB into a FAT32
// volume, far faster than any drive takes it. Beside it in the group a tool that holds the disk
// for reading only, as each of the script's children holds its lock.
TEST_P(BoundedWhileMcopyWrites, WhatWaitsStaysNearTheHighLimitAndNothingIsLeftStopped) {
  for (const char* tool : {"mkfs.fat", "mcopy"}) {
    if (!installed(tool))
      GTEST_SKIP() << tool << " is not installed";
  }
  const fs::path backing = dir / "disk";
  fs::resize_file(fs::path(dir.write("disk", "")), 400 * MIB);
  std::unique_ptr<veldrin_desktop::testing::LoopDevice> loop;
  std::string disk = backing.string();
  if (GetParam().loop_device) {
    loop = veldrin_desktop::testing::LoopDevice::attach(backing);
    if (!loop)
      GTEST_SKIP() << "no loop device can be set up here";
    disk = loop->path();
  }
  // -I: a whole disk, as the loop device is, with no partition table.
  ASSERT_EQ(run_ok("mkfs.fat", {"-I", "-F", "32", disk}), "");
  const fs::path source = dir / "source";
  write_source(source, 200 * MIB);

  ASSERT_NO_FATAL_FAILURE(start_script(disk));
  const pid_t reader = group().start({{"sleep", "1000"}, target});
  ASSERT_NO_FATAL_FAILURE(start_helper());
  veldrin_desktop::testing::VariableSet skip_check("MTOOLS_SKIP_CHECK", "1");
  const pid_t writer =
      group().start({{"mcopy", "-i", held_target(), source.string(), "::/source"}});

  std::uint64_t most = 0;
  bool reader_stopped = false;
  std::optional<int> copied;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (!(copied = group().wait(writer, 0ms)) && std::chrono::steady_clock::now() < deadline) {
    const auto pending = pending_bytes(target);
    if (!pending)
      GTEST_SKIP() << "this kernel has no cachestat";
    most = std::max(most, *pending);
    reader_stopped = reader_stopped || process_state(reader) == 'T';
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(copied, 0) << "mcopy did not finish";
  RecordProperty("most_pending_kib", static_cast<int>(most / 1024));
  EXPECT_LT(most, 48 * MIB) << "MiB waiting at most: " << most / MIB;
  EXPECT_FALSE(reader_stopped);

  // The script ends: so does the helper, by itself.
  ::kill(script, SIGKILL);
  ASSERT_TRUE(group().wait(script, 10s));
  EXPECT_EQ(group().wait(helper, 10s), 0);
  EXPECT_NE(process_state(reader), 'T');

  const fs::path back = dir / "back";
  ASSERT_EQ(run_ok("mcopy", {"-i", disk, "::/source", back.string()}), "");
  EXPECT_EQ(run_ok("cmp", {source.string(), back.string()}), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, BoundedWhileMcopyWrites,
                         ::testing::Values(Volume{"File", false}, Volume{"LoopDevice", true}),
                         [](const auto& volume) { return volume.param.name; });

// Limits of 0 stop the writer at its first byte and never let it continue, until the helper's
// end; a writer outside the script's group goes on all the while.
TEST_F(WriteBackHelper, EveryWayItEndsContinuesTheWritersItStopped) {
  const struct {
    std::string name;
    int signal;  // 0: the script ends
    bool interrupts_ignored;
  } cases[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT, ignored as a shell's background command starts", SIGINT, true},
      {"SIGHUP", SIGHUP, false},
      {"the script's end", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessGroup outside;
    const std::string disk = dir.write("disk-" + std::to_string(c.signal), "");
    fs::resize_file(disk, 64 * MIB);
    ASSERT_NO_FATAL_FAILURE(start_script(disk));
    ASSERT_NO_FATAL_FAILURE(start_helper({"0", "0"}, false, c.interrupts_ignored));
    if (!pending_bytes(target))
      GTEST_SKIP() << "this kernel has no cachestat";
    const FedWriter writer = start_fed_writer();
    ASSERT_TRUE(becomes_stopped(writer));

    const pid_t outsider = outside.start(
        {{"dd", "if=/dev/zero", "of=" + disk, "bs=1M", "count=8", "conv=notrunc", "status=none"}});
    EXPECT_EQ(outside.wait(outsider, 60s), 0);
    EXPECT_EQ(process_state(writer.pid), 'T');
    EXPECT_FALSE(group().wait(helper, 0ms).has_value()) << "the helper ended before it was told to";

    if (c.signal != 0) {
      ::kill(helper, c.signal);
    } else {
      ::kill(script, SIGKILL);
      ASSERT_TRUE(group().wait(script, 10s));
    }
    EXPECT_EQ(group().wait(helper, 10s), 0);
    // A writer left stopped never reads the end of its input.
    ::close(writer.feed);
    EXPECT_EQ(group().wait(writer.pid, 60s), 0) << "the writer was left stopped";
  }
}

// As on kernels before Linux 6.5: what the script did before the helper, and nothing stopped.
TEST_F(WriteBackHelper, WithoutCachestatFlushesTheTargetAgainAndAgainAndStopsNothing) {
  const std::string disk = dir.write("disk", "");
  fs::resize_file(disk, 64 * MIB);
  ASSERT_NO_FATAL_FAILURE(start_script(disk));
  if (!pending_bytes(target))
    GTEST_SKIP() << "this kernel has no cachestat for the test to read";
  ASSERT_NO_FATAL_FAILURE(start_helper({"0", "0"}, true));
  const FedWriter writer = start_fed_writer();
  bool stopped = false;
  for (std::size_t left = 64 * MIB; left > 0 && !stopped;) {
    const std::size_t put = feed(writer, left);
    left -= put;
    if (put == 0)
      std::this_thread::sleep_for(1ms);
    stopped = process_state(writer.pid) == 'T';
  }
  EXPECT_FALSE(stopped);
  ::close(writer.feed);
  EXPECT_EQ(group().wait(writer.pid, 60s), 0);
  // The kernel by itself would keep 64 MiB in memory for half a minute.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (pending_bytes(target) != 0u && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pending_bytes(target), 0u);
  ::kill(helper, SIGTERM);
  EXPECT_EQ(group().wait(helper, 10s), 0);
}

TEST(WriteBackHelperCommandLine, IsCheckedAndATargetThatCannotBeOpenedIsReported) {
  veldrin_desktop::testing::TempDir dir;
  const std::string disk = dir.write("disk", "");
  ProcessGroup ended;
  const pid_t gone = ended.start({{"true"}});
  ASSERT_EQ(ended.wait(gone, 10s), 0);
  const std::string alive = std::to_string(::getpid());
  const struct {
    std::vector<std::string> args;
    int exit_code;
  } cases[] = {
      {{}, 2},
      {{disk}, 2},
      {{disk, "0"}, 2},
      {{disk, "12x"}, 2},
      {{disk, alive, "100"}, 2},
      {{disk, alive, "100", "200"}, 2},
      {{disk, alive, "100", "many"}, 2},
      {{(dir / "missing").string(), alive}, 1},
      // Nothing to serve: the script has ended already.
      {{disk, std::to_string(gone)}, 0},
      {{disk, std::to_string(gone), "200", "100"}, 0},
  };
  for (const auto& c : cases) {
    const auto run = run_process(WRITE_BACK_PROGRAM, c.args);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run->exit_code, c.exit_code) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run->stdout_bytes, "");
    EXPECT_EQ(run->stderr_bytes.empty(), c.exit_code == 0) << run->stderr_bytes;
  }
}

}  // namespace
}  // namespace veldrin_desktop::write_back
