#pragma once

// Reading a child's two outputs to their ends.

#include <chrono>
#include <optional>
#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

// Where a drain may stop before both outputs have ended.
struct DrainStop {
  // A descriptor such as a child's pidfd: the drain stops once it polls readable, as an output
  // that some other process still holds open may never end.
  int watched = -1;
  // The drain stops at this time, whatever is still to come.
  std::optional<std::chrono::steady_clock::time_point> deadline;
};

enum class DrainEnd { BothEnded, WatchedReady, DeadlinePassed };

// Reads both descriptors together, so that a child filling one of them never waits for us while
// we wait on the other, appending what each gives to its text, until both have ended or `stop`
// says so. A failing poll or read is the system error text: an error, never taken for the end of
// the output. An output that has ended reads as ended again, so a drain may go on where a stopped
// one left off.
Outcome<DrainEnd> drain_pipes(int first, int second, std::string& first_bytes,
                              std::string& second_bytes, const DrainStop& stop = {});

}  // namespace veldrin_desktop
