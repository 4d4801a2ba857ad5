#pragma once

// Processes a test starts as the installer script starts its tools: in one process group, led by
// the first. Whatever is left of the group when it goes is killed and reaped, stopped ones too.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veldrin_desktop::write_back::testing {

struct Start {
  std::vector<std::string> args;
  // Open as descriptor 3 in the process, as the script's lock on the disk is in its tools.
  int held = -1;
  // Standard output; /dev/null when none.
  int output = -1;
  // Standard input; the test's own when none.
  int input = -1;
  // The process finds no cachestat system call, as on kernels before Linux 6.5.
  bool without_cachestat = false;
  // As a shell without job control starts a command in the background.
  bool interrupts_ignored = false;
};

class ProcessGroup {
 public:
  ProcessGroup() = default;
  ~ProcessGroup();
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  // By PATH; the first process leads the group.
  pid_t start(const Start& start);

  // The exit code once the process has ended within `patience`, -signal when a signal ended it;
  // none while it runs.
  std::optional<int> wait(pid_t pid, std::chrono::milliseconds patience);

 private:
  pid_t group_ = 0;
  std::vector<pid_t> members_;
};

// The state letter of /proc/PID/stat ('T' for stopped), or 0 once the process is gone.
char process_state(pid_t pid);

}  // namespace veldrin_desktop::write_back::testing
