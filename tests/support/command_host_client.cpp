/*
 * Starts the command host as a child process whose standard input and output are pipes, with a
 * rebuilt PATH and a filtered environment, and then trades newline-ended request lines for answer
 * lines. send writes one whole line, next reads one line through a LineReader within a time limit
 * and splits it into an ok or err answer, and call joins the two. finish closes the host's input,
 * polls until the host exits and kills it after a deadline; the destructor calls finish while the
 * child is still tracked.
 */
#include "support/command_host_client.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace veldrin_desktop::testing {

namespace {

// A line that starts with this is an ok answer; next keeps everything after it up to, but not
// including, the closing brace.
constexpr std::string_view OK_PREFIX = "{\"ok\":";

}  // namespace

HostAnswer ok_answer(std::string json_text) {
  return HostAnswer{true, std::move(json_text)};
}
HostAnswer err_answer(std::string error_text) {
  return HostAnswer{false, std::move(error_text)};
}

std::ostream& operator<<(std::ostream& out, const HostAnswer& answer) {
  return out << (answer.ok ? "ok " : "err ") << answer.text;
}

// Keys from extra are kept, but "cmd" and "args" replace any of the same name; with defaults,
// host_request("list") gives {"args":{},"cmd":"list"}, because nlohmann::json keeps object keys
// sorted.
std::string host_request(const std::string& command, const nlohmann::json& args,
                         const nlohmann::json& extra) {
  nlohmann::json request = extra;
  request["cmd"] = command;
  request["args"] = args;
  return request.dump();
}

CommandHostClient::CommandHostClient(const std::vector<std::filesystem::path>& path_first)
    : CommandHostClient(HostLaunch{path_first, {}, {}, {}}) {}

CommandHostClient::CommandHostClient(const HostLaunch& launch) {
  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps these ends out of the child, except the two that dup2 copies onto descriptors
  // 0 and 1, since those copies lose the flag.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::string path_value;
  // With path_first {/x, /y} and an inherited PATH of /usr/bin, PATH becomes "/x:/y:/usr/bin".
  for (const auto& dir : launch.path_first)
    path_value += dir.string() + ":";
  const char* inherited = std::getenv("PATH");
  if (!launch.path_rest.empty())
    path_value += launch.path_rest;
  else
    path_value += inherited ? inherited : "/usr/bin:/bin";

  std::vector<std::string> env_text;
  // Copies every variable except PATH and the names in unset; an entry with no '=' is matched by
  // its whole text. PATH is then added once, at the end.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (name != "PATH" &&
        std::find(launch.unset.begin(), launch.unset.end(), name) == launch.unset.end())
      env_text.emplace_back(text);
  }
  env_text.push_back("PATH=" + path_value);
  // env points into env_text's strings, so env_text must live until the spawn call returns.
  std::vector<char*> env;
  for (auto& entry : env_text)
    env.push_back(entry.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // The launcher's words come first and the host's path comes last; with no launcher the host is
  // both the program and argv[0].
  std::vector<std::string> words = launch.launcher;
  words.emplace_back(VELDRIN_COMMAND_HOST);
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  // The launcher is found through the test's own PATH, not the host's.
  int spawned =
      posix_spawnp(&pid_, words.front().c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so once the host exits, reads see end of file and writes
  // fail instead of blocking.
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_host_ = in_pipe[1];
  from_host_ = out_pipe[0];
  output_ = LineReader(from_host_);
  if (spawned != 0)
    throw std::runtime_error("cannot start " + words.front());
}

CommandHostClient::~CommandHostClient() {
  // The destructor allows the host 5 seconds to end before finish kills it.
  if (pid_ > 0)
    finish(std::chrono::seconds(5));
  if (from_host_ >= 0)
    close(from_host_);
}

// Loops over partial writes and retries on EINTR; a write of zero bytes or an error throws.
void CommandHostClient::send(const std::string& line) {
  std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(to_host_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw std::runtime_error("the command host stopped reading");
    written += static_cast<std::size_t>(n);
  }
}

std::optional<HostAnswer> CommandHostClient::next(std::chrono::milliseconds timeout) {
  auto line = output_.next(timeout);
  if (!line)
    return std::nullopt;
  // {"ok":ANSWER} keeps the answer's own bytes; {"err":TEXT} holds a JSON string.
  if (line->rfind(OK_PREFIX, 0) == 0 && line->back() == '}') {
    // For example, {"ok":[1,2]} gives an ok answer whose text is [1,2].
    return ok_answer(line->substr(OK_PREFIX.size(), line->size() - OK_PREFIX.size() - 1));
  }
  // Parsing with exceptions turned off turns bad text into a discarded value, which fails
  // is_object and so reaches the throw below.
  auto parsed = nlohmann::json::parse(*line, nullptr, false);
  if (parsed.is_object() && parsed.contains("err") && parsed["err"].is_string()) {
    return err_answer(parsed["err"].get<std::string>());
  }
  throw std::runtime_error("not an answer line: " + *line);
}

// Uses next's default limit of 20 seconds.
HostAnswer CommandHostClient::call(const std::string& line) {
  send(line);
  auto answer = next();
  if (!answer)
    throw std::runtime_error("no answer to " + line);
  return *answer;
}

// Closing the input first lets a host that reads until end of file stop by itself. The child is
// polled every 10 ms, and -1 is also returned when no child is tracked or it ended by a signal.
int CommandHostClient::finish(std::chrono::milliseconds timeout) {
  if (to_host_ >= 0) {
    close(to_host_);
    to_host_ = -1;
  }
  if (pid_ <= 0)
    return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_)
      break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace veldrin_desktop::testing
