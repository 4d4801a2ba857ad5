#pragma once

// The program's start-up: the shared job status, the builder with the program's handlers, and
// the run of the window shell.

#include <cstddef>

#include "backend/job_status.hpp"
#include "shell/shell.hpp"

namespace veldrin_desktop {

// Building the context recurses deeply through generated data.
inline constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8 * 1024 * 1024;

// A fresh job status with its initial value, behind a new lock.
Shared make_shared_state();

// The builder with `Shared` managed, `dispatch_command` as the command handler and
// `on_close_requested` as the window-event handler; everything else at the shell's defaults.
// The window and the command host both start from it.
shell::Builder make_builder();

// The entry point: builds the application context on its own thread, then runs the window
// shell's event loop until the application ends. Fatal start-up failures end the process.
int app_main();

}  // namespace veldrin_desktop
