#pragma once

// Plain threads whose abnormal end (an exception escaping the body) is reported to the joiner
// instead of ending the process.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

struct ThreadOptions {
  std::optional<std::size_t> stack_size;  // none: the platform's default
  std::optional<std::string> name;        // none: no name
};

template <typename T>
class JoinHandle;

namespace thread_detail {
struct Native;
// Starts `body` on a new thread; the error is the system error text.
Outcome<std::shared_ptr<Native>> start(const ThreadOptions& options, std::function<void()> body);
void join(Native& native);
void detach(Native& native);
}  // namespace thread_detail

// The result of joining: the body's value, or the exception that ended it abnormally.
template <typename T>
struct ThreadResult {
  std::optional<T> value;
  std::exception_ptr abnormal_end;
  bool ended_normally() const { return !abnormal_end; }
};

template <typename T>
class JoinHandle {
 public:
  JoinHandle(std::shared_ptr<thread_detail::Native> native, std::shared_ptr<ThreadResult<T>> slot)
      : native_(std::move(native)), slot_(std::move(slot)) {}
  JoinHandle(JoinHandle&&) = default;
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    // A handle assigned over lets its old thread go, as dropping it would.
    if (this != &other) {
      if (native_) {
        thread_detail::detach(*native_);
      }
      native_ = std::move(other.native_);
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~JoinHandle() {
    if (native_)
      thread_detail::detach(*native_);
  }

  ThreadResult<T> join() && {
    thread_detail::join(*native_);
    native_.reset();
    return std::move(*slot_);
  }

 private:
  std::shared_ptr<thread_detail::Native> native_;
  std::shared_ptr<ThreadResult<T>> slot_;
};

struct Unit {};

// Starts `body` on a new thread. Dropping the handle detaches the thread.
template <typename F, typename R = std::invoke_result_t<F>>
auto spawn_thread(const ThreadOptions& options, F body)
    -> Outcome<JoinHandle<std::conditional_t<std::is_void_v<R>, Unit, R>>> {
  using T = std::conditional_t<std::is_void_v<R>, Unit, R>;
  auto slot = std::make_shared<ThreadResult<T>>();
  auto started = thread_detail::start(options, [slot, body = std::move(body)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        body();
        slot->value.emplace();
      } else {
        slot->value.emplace(body());
      }
    } catch (...) {
      slot->abnormal_end = std::current_exception();
    }
  });
  if (!started)
    return fail(std::move(started).error());
  return JoinHandle<T>(std::move(started).value(), std::move(slot));
}

}  // namespace veldrin_desktop
