#pragma once

// Stops and continues the writers of the target. A search for them costs milliseconds, in which a
// writer into memory fills tens of MiB: so the writers are looked for ahead of need, stopped at
// once when it comes, and looked for again after, for any that has started since. Everything it
// stopped continues before it lets go, so that no process is left stopped behind it.

#include <sys/types.h>

#include <chrono>
#include <vector>

#include "write_back/file_identity.hpp"
#include "write_back/process_handle.hpp"

namespace veldrin_desktop::write_back {

class WriterControl {
 public:
  // The writers are those of `group` but the processes in `left_out` (the script, this helper).
  WriterControl(const FileIdentity& target, pid_t group, std::vector<pid_t> left_out);
  ~WriterControl() { resume(); }
  WriterControl(const WriterControl&) = delete;
  WriterControl& operator=(const WriterControl&) = delete;

  bool stopped() const { return !stopped_.empty(); }

  // Looks for the writers when none that still runs is known, at most every so often: a writer
  // outside the group finds none, and the search would otherwise run at every reading.
  void learn();
  // Stops the known writers, then every other that a search finds; a known one that no longer
  // holds the target for writing continues.
  void stop();
  void resume();

 private:
  // The processes left out of a search: those given, those stopped, and `stopped` too.
  std::vector<pid_t> left_out_with(const std::vector<ProcessHandle>& stopped) const;

  FileIdentity target_;
  pid_t group_;
  std::vector<pid_t> left_out_;
  // Writers found and running, which the next stop stops first.
  std::vector<ProcessHandle> known_;
  std::vector<ProcessHandle> stopped_;
  std::chrono::steady_clock::time_point last_search_{};
};

}  // namespace veldrin_desktop::write_back
