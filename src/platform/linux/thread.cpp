#include "platform/thread.hpp"

#include <pthread.h>

#include "platform/linux/initialised.hpp"
#include "platform/system_error.hpp"

namespace veldrin_desktop::thread_detail {

struct Native {
  pthread_t thread{};
};

namespace {

struct Start {
  std::function<void()> body;
  std::string name;
};

void* run(void* raw) {
  std::unique_ptr<Start> start(static_cast<Start*>(raw));
  if (!start->name.empty()) {
    // Linux keeps 15 bytes of a thread name.
    ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  }
  // The body and what it captured are released before the thread ends, not when it is joined.
  auto body = std::move(start->body);
  start.reset();
  body();
  return nullptr;
}

using Attributes = Initialised<pthread_attr_t, ::pthread_attr_init, ::pthread_attr_destroy>;

}  // namespace

Outcome<std::shared_ptr<Native>> start(const ThreadOptions& options, std::function<void()> body) {
  Attributes attributes;
  if (options.stack_size) {
    if (int code = ::pthread_attr_setstacksize(attributes.get(), *options.stack_size); code != 0) {
      return fail(system_error_text(code));
    }
  }
  auto starting = std::make_unique<Start>(Start{std::move(body), options.name.value_or("")});
  auto native = std::make_shared<Native>();
  if (int code = ::pthread_create(&native->thread, attributes.get(), &run, starting.get());
      code != 0) {
    return fail(system_error_text(code));
  }
  starting.release();  // now owned by the new thread
  return native;
}

void join(Native& native) {
  ::pthread_join(native.thread, nullptr);
}

void detach(Native& native) {
  ::pthread_detach(native.thread);
}

}  // namespace veldrin_desktop::thread_detail
