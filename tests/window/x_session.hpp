#pragma once

// What the window tests share: a child process with its standard input and output on pipes, a
// virtual X display of the test's own, and a window manager's close request.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/line_reader.hpp"

namespace veldrin_desktop::testing {

class Child {
 public:
  // Runs `argv` (the program found through PATH) with `extra_env` before the inherited
  // environment, so that an entry there wins over an inherited one of the same name.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env);
  // A child still running is ended with SIGTERM and reaped.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void send(const std::string& line);
  // The next line of output, or none when nothing came within `timeout`.
  std::optional<std::string> line(std::chrono::milliseconds timeout);
  // The rest of the next line that begins with `prefix`.
  std::optional<std::string> expect(const std::string& prefix, std::chrono::milliseconds timeout);
  // The exit code (-1 for a signal), or none while it still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Whether it still runs; reaps it when it has ended (wait_exit then gives its code).
  bool running();

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  LineReader output_{-1};
};

// The standard output of a shell command, without trailing line breaks and spaces.
std::string run_text(const std::string& command);

// Xvfb on a display number nobody uses, ended with the object.
class VirtualDisplay {
 public:
  VirtualDisplay();
  bool ok() const { return xvfb_ != nullptr; }
  // ":N"
  const std::string& name() const { return name_; }
  // A shell command run against this display; its output as run_text gives it.
  std::string x(const std::string& command) const;

 private:
  std::string name_;
  std::unique_ptr<Child> xvfb_;
};

// Asks a top-level window to close the way a window manager does when the user clicks the close
// button (WM_PROTOCOLS / WM_DELETE_WINDOW); false when the display or the window was not there.
bool send_close_request(const std::string& display, unsigned long window);

}  // namespace veldrin_desktop::testing
