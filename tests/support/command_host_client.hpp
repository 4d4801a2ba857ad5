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

class CommandHostClient {
 public:
  // Starts the host with `path_first` put before the inherited PATH.
  explicit CommandHostClient(const std::vector<std::filesystem::path>& path_first = {});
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
