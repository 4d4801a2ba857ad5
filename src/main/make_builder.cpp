/*
 * Builds the shell's builder with one shared job-status record, the command dispatcher and the
 * close guard, so commands and window events see the same state.
 */
#include <memory>

#include "main/app_main.hpp"
#include "main/close_guard.hpp"
#include "main/dispatch.hpp"

namespace veldrin_desktop {

Shared make_shared_state() {
  // The record sits behind a shared pointer so that start_job can pass it on to the supervisor
  // thread.
  return Shared{std::make_shared<PoisonMutex<JobStatus>>()};
}

shell::Builder make_builder() {
  Shared shared = make_shared_state();
  shell::Builder builder;
  builder.manage(std::move(shared));
  builder.invoke_handler(dispatch_command);
  builder.on_window_event(on_close_requested);
  return builder;
}

}  // namespace veldrin_desktop
