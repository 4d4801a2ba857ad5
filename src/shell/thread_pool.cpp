#include "shell/thread_pool.hpp"

#include <exception>
#include <system_error>
#include <thread>

namespace veldrin_desktop::shell {

bool ThreadPool::submit(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(job));
  if (queue_.size() <= idle_) {
    wake_.notify_one();
    return true;
  }
  try {
    std::thread([this] { serve(); }).detach();
    ++idle_;  // counted before it runs, so the next submit does not start another for this job
    return true;
  } catch (const std::system_error&) {
    queue_.pop_back();
    return false;
  }
}

void ThreadPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty(); });
    --idle_;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job's failure is its own; the thread stays usable.
    }
    job = nullptr;  // release what the job captured before waiting again
    lock.lock();
    ++idle_;
  }
}

}  // namespace veldrin_desktop::shell
