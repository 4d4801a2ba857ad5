#include "shell/runtime.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "shell/thread_pool.hpp"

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

// True while a task runs on the thread that spawned it.
thread_local bool running_in_place = false;

}  // namespace

void spawn(std::function<void()> task) {
  // Held apart from the pool's copy, so that the task is still here if the pool drops it.
  auto held = std::make_shared<std::function<void()>>(std::move(task));
  if (task_pool().submit([held] { (*held)(); }))
    return;
  // No thread could be started. The caller may be the UI thread, which must never wait for
  // blocking work (a dialog needs that very thread), so the task runs here with its blocking
  // work cancelled, as when the run time shuts down: it still ends and answers.
  running_in_place = true;
  try {
    (*held)();
  } catch (...) {
    // A task's failure is its own, as on the pool.
  }
  running_in_place = false;
}

std::optional<std::optional<std::string>> run_blocking(
    std::function<std::optional<std::string>()> work) {
  if (running_in_place)
    return std::nullopt;  // cancelled: see spawn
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
