#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/linux/drain_pipes.hpp"
#include "platform/write_signals.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition())
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The processes of a group that have not yet ended (zombies have).
std::vector<pid_t> live_members(pid_t group) {
  std::vector<pid_t> found;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string stat = testing::read_file(process.path() / "stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos)
      continue;
    std::istringstream fields(stat.substr(end + 2));
    char state = 0;
    pid_t parent = 0;
    pid_t process_group = 0;
    fields >> state >> parent >> process_group;
    if (process_group == group && state != 'Z' && state != 'X')
      found.push_back(std::stoi(name));
  }
  return found;
}

class RunProcess : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::PathFirst path_first{dir.path()};
};

TEST_F(RunProcess, PassesEachArgumentAsOne) {
  dir.write_program("fake-args", R"(printf '%s\n' "$#" "$@")");
  auto run = run_process("fake-args", {"-Command", "a b; $x | 'q'", "", "中"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes, "4\n-Command\na b; $x | 'q'\n\n中\n");
  EXPECT_EQ(run->exit_code, 0);
}

TEST_F(RunProcess, AddsVariablesInOrderOverTheInheritedOnes) {
  ASSERT_TRUE(set_environment_variable("VELDRIN_T_A", "inherited").ok());
  ASSERT_TRUE(set_environment_variable("VELDRIN_T_KEEP", "kept").ok());
  // env itself prints the environment in the order it was given; a shell would reorder it.
  auto run = run_process("env", {}, {{"VELDRIN_T_B", "2"}, {"VELDRIN_T_A", "1 = one"}});
  ASSERT_TRUE(unset_environment_variable("VELDRIN_T_A").ok());
  ASSERT_TRUE(unset_environment_variable("VELDRIN_T_KEEP").ok());
  ASSERT_TRUE(run.ok()) << run.error();
  std::string ours;
  std::istringstream lines(run->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("VELDRIN_T_", 0) == 0)
      ours += line + "\n";
  }
  EXPECT_EQ(ours, "VELDRIN_T_KEEP=kept\nVELDRIN_T_B=2\nVELDRIN_T_A=1 = one\n");
}

TEST_F(RunProcess, GivesEmptyInputAndCapturesBothOutputsInFull) {
  // Stderr is filled first: a runner that read only stdout until its end would never return.
  dir.write_program("fake-loud",
                    "head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; "
                    "printf 'in:%s' \"$(wc -c)\"; exit 7");
  auto run = run_process("fake-loud", {});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stderr_bytes.size(), 3000000u);
  EXPECT_EQ(run->stdout_bytes.size(), 5000000u + 4);
  EXPECT_EQ(run->stdout_bytes.substr(5000000), "in:0");
  EXPECT_EQ(run->exit_code, 7);
}

TEST_F(RunProcess, StartFailureIsTheSystemErrorText) {
  dir.write_program("fake-args", "exit 0");
  for (const std::string& name :
       {std::string("veldrin-no-such-program"), std::string("fake-args\0-other", 16)}) {
    auto run = run_process(name, {});
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
  }
}

// Variables set on one thread while another starts children: the children's environments are
// read whole, never from a table the C library has just moved.
TEST_F(RunProcess, ReadsTheEnvironmentUnderTheLockItIsChangedUnder) {
  ASSERT_TRUE(set_environment_variable("VELDRIN_T_STEADY", "here").ok());
  std::atomic<bool> running = true;
  std::thread changer([&] {
    for (int round = 0; running; ++round) {
      for (int k = 0; k < 64; ++k)
        (void)set_environment_variable("VELDRIN_T_CHURN_" + std::to_string(k), "x");
      for (int k = 0; k < 64; ++k)
        (void)unset_environment_variable("VELDRIN_T_CHURN_" + std::to_string(k));
    }
  });
  for (int i = 0; i < 40; ++i) {
    auto run = run_process("env", {});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_NE(run->stdout_bytes.find("VELDRIN_T_STEADY=here\n"), std::string::npos)
        << "exit code " << run->exit_code;
  }
  running = false;
  changer.join();
  ASSERT_TRUE(unset_environment_variable("VELDRIN_T_STEADY").ok());
}

// Neither a failing read nor a failing poll passes for the end of the output.
TEST(DrainPipes, ReadAndPollFailuresAreErrors) {
  testing::TempDir dir;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[1]);
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::string first;
  std::string second;
  auto unreadable = drain_pipes(ends[0], folder, first, second);  // a folder polls as readable
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Is a directory (os error 21)");

  // poll refuses more descriptors than the process may hold.
  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  rlimit one = old;
  one.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &one), 0);
  auto unpolled = drain_pipes(ends[0], folder, first, second);
  ::setrlimit(RLIMIT_NOFILE, &old);
  ASSERT_FALSE(unpolled.ok());
  EXPECT_EQ(unpolled.error(), "Invalid argument (os error 22)");
  ::close(ends[0]);
  ::close(folder);
}

// With the write signals ignored, a write that would have ended the process fails instead, and
// children still start with both signals at their defaults.
TEST_F(RunProcess, IgnoredWriteSignalsBecomeErrorsAndChildrenGetTheDefaults) {
  ignore_write_signals();
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  EXPECT_EQ(::write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);

  const int file = ::open(dir.file("limited").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  const ssize_t put = ::write(file, "x", 1);
  const int error = errno;
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::close(file);
  EXPECT_EQ(put, -1);
  EXPECT_EQ(error, EFBIG);

  dir.write_program("fake-signals", "grep SigIgn /proc/$$/status");
  auto run = run_process("fake-signals", {});
  ASSERT_TRUE(run.ok()) << run.error();
  const auto mask =
      std::stoull(run->stdout_bytes.substr(run->stdout_bytes.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << run->stdout_bytes;
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << run->stdout_bytes;
}

// A child tied to the program leads its own process group and holds, as descriptor 3, a pipe that
// reads end of file only once the program has let the child go: what the child left running
// outside its group learns it then, and not while the child runs.
TEST_F(RunProcess, AChildTiedToTheProgramLearnsWhenTheProgramLetsItGo) {
  const auto ended = dir.file("ended");
  dir.write_program("fake-tied", R"sh(
    [ -p /dev/fd/3 ] || exit 3
    [ "$(ps -o pgid= -p $$ | tr -d ' ')" = $$ ] || exit 4
    timeout 0.3 cat <&3; echo "waited $?"
    setsid sh -c 'echo >"$1.watching"; cat <&3; echo ended >"$1"' sh "$1" </dev/null >/dev/null 2>&1 &
    while [ ! -s "$1.watching" ]; do sleep 0.01; done)sh");
  auto run = run_process("fake-tied", {ended}, {}, ProcessOptions{.tied_to_program = true});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 0) << run->stderr_bytes;
  EXPECT_EQ(run->stdout_bytes, "waited 124\n");
  for (int i = 0; i < 500 && !std::filesystem::exists(ended); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(ended));

  auto untied = run_process("fake-tied", {ended});
  ASSERT_TRUE(untied.ok()) << untied.error();
  EXPECT_EQ(untied->exit_code, 3);
}

// However a tied child ends, a process it left in its group holding both outputs neither keeps
// the call waiting nor outlives it, what the child said before its end is kept, a signal is told
// apart from an exit code of 128 plus its number, and a watcher outside the group learns the end.
TEST_F(RunProcess, ATiedChildsGroupEndsWithItHoweverItEnds) {
  const struct {
    const char* end;
    int exit_code;
    int signal;
  } cases[] = {
      {"kill -KILL $$", 128 + SIGKILL, SIGKILL},
      {"kill -TERM $$", 128 + SIGTERM, SIGTERM},
      {"exit 137", 137, 0},
      {"exit 0", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const auto child = dir.file("child");
    const auto helper = dir.file("helper");
    const auto ended = dir.file("ended");
    for (const auto& file : {child, helper, ended, ended + ".watching"})
      fs::remove(file);
    // The helper would say "late" only if the call waited for it.
    dir.write_program("fake-leaves-helper", std::string(R"sh(
      echo $$ >"$1"
      setsid sh -c 'echo >"$1.watching"; cat <&3; echo ended >"$1"' sh "$3" \
        </dev/null >/dev/null 2>&1 &
      sh -c 'echo $$ >"$1"; sleep 30; echo late' sh "$2" &
      while [ ! -s "$2" ] || [ ! -s "$3.watching" ]; do sleep 0.01; done
      echo said; echo warned >&2
      )sh") + c.end);
    auto run = run_process("fake-leaves-helper", {child, helper, ended}, {},
                           ProcessOptions{.tied_to_program = true});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->stdout_bytes, "said\n");
    EXPECT_EQ(run->stderr_bytes, "warned\n");
    EXPECT_EQ(run->exit_code, c.exit_code);
    EXPECT_EQ(run->signal, c.signal);
    const pid_t group = std::stoi(testing::read_file(child));
    EXPECT_TRUE(eventually([&] { return live_members(group).empty(); }))
        << live_members(group).size() << " left in the group";
    EXPECT_TRUE(eventually([&] { return fs::exists(ended); }));
  }
}

// A child that ends while its outputs stay open is still waited for without end when untied.
TEST_F(RunProcess, AnUntiedChildIsReadToTheEndOfItsOutputs) {
  dir.write_program("fake-leaves-helper", "(sleep 0.3; echo late) & echo said; exit 5");
  auto run = run_process("fake-leaves-helper", {});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes, "said\nlate\n");
  EXPECT_EQ(run->exit_code, 5);
  EXPECT_EQ(run->signal, 0);
}

TEST(SignalName, IsTheUsualNameOrTheNumber) {
  EXPECT_EQ(signal_name(SIGKILL), "SIGKILL");
  EXPECT_EQ(signal_name(SIGTERM), "SIGTERM");
  EXPECT_EQ(signal_name(SIGRTMIN + 1), std::to_string(SIGRTMIN + 1));
}

// A drain stops when the watched descriptor is ready, having read what was there, or at its
// deadline, and a later drain goes on where it stopped.
TEST(DrainPipes, StopsWhenWatchedOrAtItsDeadlineAndGoesOnLater) {
  int out[2];
  int err[2];
  int watched[2];
  for (int* ends : {out, err, watched})
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(err[1]);
  ASSERT_EQ(::write(out[1], "abc", 3), 3);
  std::string first;
  std::string second;
  auto unwatched =
      drain_pipes(out[0], err[0], first, second,
                  {.watched = watched[0], .deadline = std::chrono::steady_clock::now() + 50ms});
  ASSERT_TRUE(unwatched.ok()) << unwatched.error();
  EXPECT_EQ(*unwatched, DrainEnd::DeadlinePassed);
  EXPECT_EQ(first, "abc");

  ASSERT_EQ(::write(out[1], "de", 2), 2);
  ASSERT_EQ(::write(watched[1], "x", 1), 1);
  auto seen =
      drain_pipes(out[0], err[0], first, second, {.watched = watched[0], .deadline = std::nullopt});
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(*seen, DrainEnd::WatchedReady);
  EXPECT_EQ(first, "abcde");

  ASSERT_EQ(::write(out[1], "f", 1), 1);
  ::close(out[1]);
  auto ended = drain_pipes(out[0], err[0], first, second);
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(*ended, DrainEnd::BothEnded);
  EXPECT_EQ(first, "abcdef");
  EXPECT_EQ(second, "");
  for (int end : {out[0], err[0], watched[0], watched[1]})
    ::close(end);
}

}  // namespace
}  // namespace veldrin_desktop
