/*
 * Turns readings of pending bytes into stop, resume or keep, and picks the wait before the next
 * reading. step records the fastest fill seen while writers ran and leaves the state that
 * next_wait reads, so step comes first.
 */
#include "write_back/pacing.hpp"

#include <algorithm>

namespace veldrin_desktop::write_back {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::microseconds USUAL_WAIT = 10ms;
constexpr std::chrono::microseconds SHORTEST_WAIT = 1ms;
// 4 GiB/s, in bytes per microsecond.
constexpr double ASSUMED_FILL = 4.0 * 1024 * MIB / 1e6;

double microseconds(std::chrono::microseconds time) {
  return static_cast<double>(time.count());
}

}  // namespace

Step Pacer::step(const Reading& now, bool writers_stopped, bool woken_by_write) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now.at - last_.at);
  const bool growing = now.pending > last_.pending;
  // Measured only while writers run and pending grows; elapsed above 0 avoids dividing by zero.
  if (!writers_stopped && growing && elapsed > 0us) {
    const double fill = static_cast<double>(now.pending - last_.pending) / microseconds(elapsed);
    fastest_fill_ = std::max(fastest_fill_, fill);
  }
  measure_soon_ = woken_by_write;
  last_ = now;
  if (writers_stopped ? now.pending > limits_.high && growing : passes_high_before_next(now))
    return Step::stop;
  if (writers_stopped && now.pending < limits_.low)
    return Step::resume;
  return Step::keep;
}

bool Pacer::passes_high_before_next(const Reading& now) const {
  // The fill over 2 ms at the fastest pace: at 4194 bytes per microsecond that is about 8 MiB, so
  // 25 MiB pending already counts as passing 32 MiB.
  const double soonest = fastest_fill_ * microseconds(2 * SHORTEST_WAIT);
  return static_cast<double>(now.pending) + soonest > static_cast<double>(limits_.high);
}

Wait Pacer::next_wait(bool writers_stopped) const {
  // Above the limit with nothing stopped, no writer was found: there is nothing to be quick for.
  if (writers_stopped || last_.pending > limits_.high)
    return {USUAL_WAIT};
  if (measure_soon_)
    return {SHORTEST_WAIT};
  if (last_.pending == 0)
    return {USUAL_WAIT, true};
  const double room = static_cast<double>(limits_.high - last_.pending);
  // At the assumed 4295 bytes per microsecond, 16 MiB of room gives about 1953 microseconds, then
  // clamped to 1 to 10 ms.
  const double half_fill = room / std::max(fastest_fill_, ASSUMED_FILL) / 2;
  const double wait = std::clamp(half_fill, microseconds(SHORTEST_WAIT), microseconds(USUAL_WAIT));
  return {std::chrono::microseconds(static_cast<std::int64_t>(wait))};
}

std::chrono::milliseconds rest_after_flush(std::chrono::nanoseconds flush_took) {
  // A flush over 50 ms leaves no rest; a quicker one leaves 100 ms.
  return flush_took > 50ms ? 0ms : 100ms;
}

}  // namespace veldrin_desktop::write_back
