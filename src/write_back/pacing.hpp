#pragma once

// When the writers of a disk must wait for the drive, and when to look again: decisions from the
// bytes that wait in memory, apart from the system calls that read them and stop the writers, so
// that they are tested alone.

#include <chrono>
#include <cstdint>

namespace veldrin_desktop::write_back {

inline constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

// Two limits rather than one, so that stopped writers get a run of some length once they continue
// instead of being stopped again by the next reading.
struct Limits {
  // Above this, the writers are stopped.
  std::uint64_t high = 32 * MIB;
  // Below this, stopped writers continue.
  std::uint64_t low = 16 * MIB;
};

// What waited for the drive, and when that was read.
struct Reading {
  std::uint64_t pending = 0;
  std::chrono::steady_clock::time_point at;
};

enum class Step {
  keep,
  // Stop every writer not stopped yet: writers come and go, so one that has started since the
  // others were stopped is stopped as well (what waits grows then).
  stop,
  resume,
};

struct Wait {
  std::chrono::microseconds time;
  // Whether a write to the target ends the wait: when nothing waits, the next reading comes with
  // the first write, so that nothing needs to be read while the drive is idle.
  bool until_write = false;
};

// A writer into memory outruns the drive a hundredfold: it can fill what is left below the high
// limit within milliseconds. So the readings come about every 10 ms while nothing runs, and
// while writers run often enough that at their fastest pace they fill at most half of what is
// left between two readings, though never more often than every millisecond. Until a writer has
// shown a faster pace, it is taken to fill memory as fast as one does on a current machine. And
// so that the soonest reading is not too late either, running writers are stopped early once,
// at the fastest pace they have shown, they would pass the high limit before it, or before a
// reading late by as much again.
class Pacer {
 public:
  Pacer(const Limits& limits, const Reading& first) : limits_(limits), last_(first) {}

  // The step for a new reading; `writers_stopped` as they were since the last one, and whether
  // that wait was ended by a write.
  Step step(const Reading& now, bool writers_stopped, bool woken_by_write);
  // How long to wait for the next reading, once the step is taken.
  Wait next_wait(bool writers_stopped) const;

 private:
  bool passes_high_before_next(const Reading& now) const;

  Limits limits_;
  Reading last_;
  // Bytes per microsecond; 0 until the writers have been seen filling memory.
  double fastest_fill_ = 0;
  // The first write after a quiet spell: how fast the writers fill is measured at once.
  bool measure_soon_ = false;
};

// Without a reading of what waits, the disk is flushed again and again: at once after a flush
// that took a while (the writers outrun the drive, which must not idle), else after a rest.
std::chrono::milliseconds rest_after_flush(std::chrono::nanoseconds flush_took);

}  // namespace veldrin_desktop::write_back
