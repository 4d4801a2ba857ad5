#pragma once

// Waits between two readings, and tells why the wait ended: its time was up, the target was
// written, or the helper's work is over: the script it serves has ended, or it is told to end
// (SIGTERM, SIGINT or SIGHUP). The signals are taken as they come, between two steps, never in
// the middle of one, so that the helper always gets to continue the writers it stopped.

#include <sys/types.h>

#include <chrono>

#include "write_back/descriptor.hpp"
#include "write_back/process_handle.hpp"

namespace veldrin_desktop::write_back {

enum class Wake { time_up, written, ended };

class Waiter {
 public:
  // Holds the signals back from the calling thread and every thread it starts later: made first.
  explicit Waiter(pid_t script);

  // Lets a wait end at a write to the file open as `fd`. Without it (no inotify), the wait runs
  // its time.
  void watch_writes(int fd);

  // Once the end has come, every later wait ends at once.
  Wake wait(std::chrono::microseconds time, bool until_write);

 private:
  void forget_writes();

  pid_t script_;
  Descriptor signals_;
  ProcessHandle script_handle_;
  Descriptor writes_;
  bool ended_ = false;
};

}  // namespace veldrin_desktop::write_back
