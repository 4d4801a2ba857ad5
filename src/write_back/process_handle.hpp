#pragma once

// A process reached through a pidfd: a signal sent through it reaches that process or, once it
// has ended, none, even when its number has been given to another process since.

#include <sys/types.h>

#include "write_back/descriptor.hpp"

namespace veldrin_desktop::write_back {

class ProcessHandle {
 public:
  // Invalid when the process has ended, or the kernel has no pidfds (before Linux 5.3).
  explicit ProcessHandle(pid_t pid);

  bool valid() const { return pidfd_.valid(); }
  pid_t pid() const { return pid_; }
  // Readable once the process has ended.
  int descriptor() const { return pidfd_.get(); }

  bool signal(int number) const;
  bool ended() const;

 private:
  pid_t pid_;
  Descriptor pidfd_;
};

}  // namespace veldrin_desktop::write_back
