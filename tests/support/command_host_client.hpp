#pragma once

// Drives the windowless command host as a child process: one JSON request line in, one answer
// line out per call. Usable by any test that speaks the host's protocol.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/line_reader.hpp"

namespace veldrin_desktop::testing {

// One answer line: ok with the answer's exact JSON bytes, or not ok with the rejection text.
struct HostAnswer {
  bool ok = false;
  std::string text;

  bool operator==(const HostAnswer&) const = default;
};
HostAnswer ok_answer(std::string json_text);
HostAnswer err_answer(std::string error_text);
std::ostream& operator<<(std::ostream& out, const HostAnswer& answer);

// {"cmd": command, "args": args, ...extra}
std::string host_request(const std::string& command,
                         const nlohmann::json& args = nlohmann::json::object(),
                         const nlohmann::json& extra = nlohmann::json::object());

// How a test starts the host as a user would: as another user, in a mount namespace of its own,
// with the PATH a desktop session gives.
struct HostLaunch {
  std::vector<std::filesystem::path> path_first;
  // What follows those folders on PATH; the test's own PATH when empty.
  std::string path_rest;
  // A program and its arguments that run the host, whose path is appended (setpriv, unshare).
  std::vector<std::string> launcher;
  // Variables left out of the host's environment.
  std::vector<std::string> unset;
};

class CommandHostClient {
 public:
  // Starts the host with `path_first` put before the inherited PATH.
  explicit CommandHostClient(const std::vector<std::filesystem::path>& path_first = {});
  explicit CommandHostClient(const HostLaunch& launch);
  ~CommandHostClient();
  CommandHostClient(const CommandHostClient&) = delete;
  CommandHostClient& operator=(const CommandHostClient&) = delete;

  // The host's process, for a test that stops or kills it.
  pid_t pid() const { return pid_; }

  void send(const std::string& line);
  // The next answer; none when the host wrote nothing within `timeout` or ended.
  std::optional<HostAnswer> next(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Sends one request and waits for the next answer, which must come.
  HostAnswer call(const std::string& line);

  // Closes the host's input and waits for it to end; its exit status (-1 when it had to be
  // killed after `timeout`).
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  LineReader output_{-1};
};

}  // namespace veldrin_desktop::testing
