#pragma once

// A pool of plain threads that grows whenever every thread is busy, so a job never waits behind
// a long-running one (two file dialogs open at once each hold a thread). Threads are kept for
// reuse and never end; the pool lives until the process ends.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace veldrin_desktop::shell {

class ThreadPool {
 public:
  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // False when no thread was free and none could be started; the job is then dropped unrun.
  bool submit(std::function<void()> job);

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // threads waiting for a job; every queued job has one of its own
};

}  // namespace veldrin_desktop::shell
