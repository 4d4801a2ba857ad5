#include "shell/runtime.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "shell/fatal.hpp"
#include "shell/thread_pool.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop::shell::runtime {

namespace {

// Both pools are made on first use and deliberately never destroyed: detached tasks may still
// be running while the process ends.
ThreadPool& task_pool() {
  static ThreadPool* pool = new ThreadPool();
  return *pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool();
  return *pool;
}

// The hand-over between a blocking job and the task that awaits it.
struct Awaited {
  std::mutex mutex;
  std::condition_variable ready;
  bool finished = false;
  std::optional<std::optional<std::string>> result;  // none: ended abnormally
};

}  // namespace

void spawn(std::function<void()> task) {
  if (!task_pool().submit(std::move(task)))
    fatal_exit(texts::FATAL_SPAWN_THREAD);
}

std::optional<std::optional<std::string>> run_blocking(
    std::function<std::optional<std::string>()> work) {
  auto awaited = std::make_shared<Awaited>();
  bool started = blocking_pool().submit([awaited, work = std::move(work)] {
    std::optional<std::optional<std::string>> result;
    try {
      result.emplace(work());
    } catch (...) {
      // Reported to the awaiting task as an abnormal end.
    }
    std::lock_guard lock(awaited->mutex);
    awaited->result = std::move(result);
    awaited->finished = true;
    awaited->ready.notify_all();
  });
  if (!started)
    return std::nullopt;  // the work never ran: the same as cancelled
  std::unique_lock lock(awaited->mutex);
  awaited->ready.wait(lock, [&] { return awaited->finished; });
  return std::move(awaited->result);
}

}  // namespace veldrin_desktop::shell::runtime
