/*
 * Tests the shell run time's two ways of running work: run_blocking gives the work's result
 * wrapped in an outer optional that stays empty when the work throws, and spawn starts a task
 * without waiting for it. The second test only finishes if all twelve blocking jobs run at the
 * same time, and the third checks that a task that throws does not stop later tasks from running.
 */
#include "shell/runtime.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace veldrin_desktop::shell {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, BlockingWorkGivesItsResultOrAnAbnormalEnd) {
  // The outer optional is run_blocking's and the inner one is the work's own result, so an empty
  // inner value stays apart from a failure.
  auto chosen = runtime::run_blocking([] { return std::optional<std::string>("/a.iso"); });
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, std::optional<std::string>("/a.iso"));

  auto nothing = runtime::run_blocking([] { return std::optional<std::string>(); });
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());

  auto failed = runtime::run_blocking(
      []() -> std::optional<std::string> { throw std::runtime_error("broken"); });
  EXPECT_FALSE(failed.has_value());
}

// Many tasks that each wait for blocking work that waits for all the others: this finishes only
// if neither pool makes a job queue behind a busy thread.
TEST(Runtime, TasksAndBlockingWorkNeverWaitForAFreeThread) {
  constexpr int count = 12;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  int finished = 0;
  for (int i = 0; i < count; ++i) {
    runtime::spawn([&] {
      // Each job waits up to 20 s for inside to reach count, and it returns "ok" only if all
      // twelve were inside at once.
      auto result = runtime::run_blocking([&] {
        std::unique_lock lock(mutex);
        ++inside;
        changed.notify_all();
        // wait_for releases the mutex while it waits, so the other jobs can get in and count
        // themselves.
        bool all = changed.wait_for(lock, 20s, [&] { return inside == count; });
        return all ? std::optional<std::string>("ok") : std::nullopt;
      });
      std::lock_guard lock(mutex);
      if (result && *result == std::optional<std::string>("ok"))
        ++finished;
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  // The 30 s limit is longer than the jobs' own 20 s.
  EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return finished == count; }));
}

TEST(Runtime, AFailingTaskLeavesTheRunTimeUsable) {
  // The exception must stay inside the run time, so that the next task still runs.
  runtime::spawn([] { throw std::runtime_error("task failed"); });
  std::promise<void> ran;
  runtime::spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(20s), std::future_status::ready);
}

}  // namespace
}  // namespace veldrin_desktop::shell
