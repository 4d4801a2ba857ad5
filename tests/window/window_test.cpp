// The real window on a virtual display of its own: size and title, the page under its policy,
// command calls from the page, and the close guard.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/line_reader.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A child process with its standard input and output on pipes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e)
      env_text.emplace_back(*e);
    std::vector<char*> env, args;
    for (auto& e : env_text)
      env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_copy(argv);
    for (auto& a : argv_copy)
      args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    output_ = veldrin_desktop::testing::LineReader(from_);
  }
  ~Child() {
    if (to_ >= 0)
      close(to_);
    if (from_ >= 0)
      close(from_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void send(const std::string& line) {
    std::string text = line + "\n";
    ssize_t ignored = write(to_, text.data(), text.size());
    (void)ignored;
  }
  // The next line of output, or none when nothing came within `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout) {
    return output_.next(timeout);
  }
  // The next line that begins with `prefix`.
  std::optional<std::string> expect(const std::string& prefix, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      auto next =
          line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!next)
        return std::nullopt;
      if (next->starts_with(prefix))
        return next->substr(prefix.size());
    }
    return std::nullopt;
  }
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool exited_ = false;
  veldrin_desktop::testing::LineReader output_{-1};
};

std::string run_text(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe))
      out.append(chunk, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A display number nobody uses: no lock file and no socket.
    for (int n = 91; n < 160; ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (std::filesystem::exists(lock) || std::filesystem::exists(socket))
        continue;
      display_ = ":" + std::to_string(n);
      xvfb_ = new Child({"Xvfb", display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
      for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (std::filesystem::exists(socket))
        return;
      delete xvfb_;
      xvfb_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    if (!xvfb_)
      GTEST_SKIP() << "Xvfb could not be started";
  }

  std::string x(const std::string& command) {
    return run_text("DISPLAY=" + display_ + " " + command + " 2>/dev/null");
  }

  static inline std::string display_;
  static inline Child* xvfb_ = nullptr;
};

TEST_F(WindowTest, OpensAtItsSizeServesThePageAndGuardsTheClose) {
  Child probe({VELDRIN_WINDOW_PROBE}, {"DISPLAY=" + display_});
  ASSERT_TRUE(probe.started());

  // The page's calls, and what it saw: the answers, the refusals and no policy violation.
  auto report_text = probe.expect("report ", std::chrono::seconds(60));
  ASSERT_TRUE(report_text.has_value()) << "the page never reported";
  nlohmann::json report = nlohmann::json::parse(*report_text);
  const auto& answers = report.at("answers");
  EXPECT_EQ(answers.at(0).at("ok").at("busy"), false);  // job_status, through dispatch_command
  EXPECT_EQ(answers.at(0).at("ok").at("status"), "请选择镜像和目标设备。");
  EXPECT_EQ(answers.at(1), (nlohmann::json{{"ok", "Veldrin"}}));
  EXPECT_EQ(answers.at(2),
            (nlohmann::json{{"err", "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(answers.at(3), (nlohmann::json{{"err", "Command plugin:app|version not found"}}));
  EXPECT_EQ(answers.at(4), (nlohmann::json{{"err", "Command Plugin:window|title not found"}}));
  EXPECT_EQ(answers.at(5), (nlohmann::json{{"ok", {{"text", "镜像 \"a\\b\""}}}}));
  EXPECT_EQ(report.at("violations"), nlohmann::json::array());
  EXPECT_EQ(report.at("page_rendered"), true);
  EXPECT_EQ(report.at("style_applied"), "rgb(243, 246, 251)");
  EXPECT_EQ(report.at("bridge_writable"), false);

  // Title and size, as the X server sees them.
  std::string id = x("xdotool search --name '^Veldrin$' | head -n 1");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(x("xdotool getwindowname " + id), "Veldrin");
  EXPECT_NE(x("xdotool getwindowgeometry " + id).find("Geometry: 920x630"), std::string::npos);
  std::string hints = x("xprop -id " + id + " WM_NORMAL_HINTS");
  if (!hints.empty()) {
    EXPECT_NE(hints.find("minimum size: 920 by 630"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 920 by 630"), std::string::npos) << hints;
  }

  // A resize from outside does not change the window's size.
  x("xdotool windowsize " + id + " 1200 900");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  probe.send("size");
  EXPECT_EQ(probe.expect("size ", std::chrono::seconds(10)), "920 630");

  // Closing while a job is busy is vetoed; once it is not, the window closes and the run ends.
  probe.send("busy 1");
  ASSERT_TRUE(probe.expect("ok busy 1", std::chrono::seconds(10)));
  probe.send("close");
  EXPECT_EQ(probe.expect("event close vetoed=", std::chrono::seconds(10)), "1");
  probe.send("size");
  EXPECT_EQ(probe.expect("size ", std::chrono::seconds(10)), "920 630");  // still there
  EXPECT_FALSE(x("xdotool search --name '^Veldrin$'").empty());

  probe.send("busy 0");
  ASSERT_TRUE(probe.expect("ok busy 0", std::chrono::seconds(10)));
  probe.send("close");
  EXPECT_EQ(probe.expect("event close vetoed=", std::chrono::seconds(10)), "0");
  EXPECT_TRUE(probe.expect("destroyed", std::chrono::seconds(10)));
  EXPECT_TRUE(probe.expect("ended", std::chrono::seconds(10)));
  EXPECT_EQ(probe.wait_exit(std::chrono::seconds(10)), 0);
}

}  // namespace
