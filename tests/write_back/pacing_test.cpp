#include "write_back/pacing.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veldrin_desktop::write_back {
namespace {

using namespace std::chrono_literals;

const auto START = std::chrono::steady_clock::time_point{} + 1h;

// One reading: when (after the start), how much waits in MiB, and whether a write ended the wait.
struct Taken {
  std::chrono::microseconds at;
  double pending_mib;
  bool woken_by_write = false;
};

Reading reading(const Taken& taken) {
  return {static_cast<std::uint64_t>(taken.pending_mib * static_cast<double>(MIB)),
          START + taken.at};
}

// Runs the readings through a pacer that starts with nothing waiting, stopping and continuing
// the writers as it says; the steps it said, and the wait it asks for at the end.
struct Paced {
  std::vector<Step> steps;
  Wait wait;
  bool stopped = false;
};
Paced run(const std::vector<Taken>& readings) {
  Pacer pacer(Limits{}, Reading{0, START});
  Paced result;
  for (const Taken& taken : readings) {
    const Step step = pacer.step(reading(taken), result.stopped, taken.woken_by_write);
    result.steps.push_back(step);
    if (step == Step::stop)
      result.stopped = true;
    if (step == Step::resume)
      result.stopped = false;
  }
  result.wait = pacer.next_wait(result.stopped);
  return result;
}

// Readings 10 ms apart, from a writer slow enough that a reading always comes in time.
std::vector<Taken> every_10ms(const std::vector<double>& pending_mib) {
  std::vector<Taken> readings;
  for (std::size_t i = 0; i < pending_mib.size(); ++i)
    readings.push_back({10ms * static_cast<int>(i + 1), pending_mib[i]});
  return readings;
}

TEST(Pacer, StopsTheWritersAboveTheHighLimitAndContinuesThemBelowTheLowOne) {
  const auto k = Step::keep, s = Step::stop, r = Step::resume;
  const struct {
    std::string name;
    std::vector<double> pending_mib;
    std::vector<Step> steps;
  } cases[] = {
      {"up to the high limit and over it", {10, 20, 30, 33}, {k, k, k, s}},
      {"falling to the low limit, then under it", {33, 30, 20, 17, 16, 15.9}, {s, k, k, k, k, r}},
      {"stopped, while what waits still grows above the limit: another writer",
       {33, 40, 38, 41, 20},
       {s, s, k, s, k}},
      {"continued, they fill again", {33, 10, 20, 25, 33}, {s, r, k, k, s}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(every_10ms(c.pending_mib)).steps, c.steps) << c.name;
}

TEST(Pacer, StopsAFastWriterBeforeItPassesTheHighLimit) {
  // 9 MiB in a millisecond: the soonest reading after 18 MiB, late by as much again, could
  // find 36.
  const Paced fast = run({{1ms, 9}, {2ms, 18}});
  EXPECT_EQ(fast.steps, (std::vector<Step>{Step::keep, Step::stop}));
  // The same bytes over 10 ms leave room.
  EXPECT_EQ(run(every_10ms({9, 18})).steps, (std::vector<Step>{Step::keep, Step::keep}));
}

TEST(Pacer, ReadsOftenWhileRunningWritersFillMemoryAndSeldomOtherwise) {
  // Half of what is left below 32 MiB, at the pace taken for a writer into memory (4 GiB/s) or
  // at the writer's own when it was faster: 6 MiB in a millisecond.
  const auto half_of_16_mib_at_4_gib_per_s = std::chrono::microseconds(16'000'000 / 4096 / 2);
  const auto half_of_26_mib_at_6_mib_per_ms = std::chrono::microseconds(26'000 / 6 / 2);
  const struct {
    std::string name;
    std::vector<Taken> readings;
    bool writers_found;
    Wait wait;
  } cases[] = {
      {"nothing waits: until the first write", {{10ms, 0}}, true, {10ms, true}},
      {"the first write: at once, to see how fast it fills",
       {{10ms, 0}, {12ms, 1, true}},
       true,
       {1ms}},
      {"a slow writer", {{10ms, 16}}, true, {half_of_16_mib_at_4_gib_per_s}},
      {"a faster writer", {{1ms, 6}}, true, {half_of_26_mib_at_6_mib_per_ms}},
      {"stopped writers", {{10ms, 33}}, true, {10ms}},
      {"above the limit with no writer found to stop", every_10ms({33, 34}), false, {10ms}},
  };
  for (const auto& c : cases) {
    Pacer pacer(Limits{}, Reading{0, START});
    bool stopped = false;
    for (const Taken& taken : c.readings) {
      const Step step = pacer.step(reading(taken), stopped, taken.woken_by_write);
      stopped = stopped || (step == Step::stop && c.writers_found);
    }
    const Wait wait = pacer.next_wait(stopped);
    EXPECT_NEAR(static_cast<double>(wait.time.count()), static_cast<double>(c.wait.time.count()), 2)
        << c.name;
    EXPECT_EQ(wait.until_write, c.wait.until_write) << c.name;
  }
}

}  // namespace
}  // namespace veldrin_desktop::write_back
