#pragma once

// Keeps every window open while a job may be writing to a disk.

#include "shell/shell.hpp"

namespace veldrin_desktop {

// Called for every event of every window; acts on close requests only. Vetoes while a job is
// busy, and once the job status lock is poisoned (a job may then still be running).
void on_close_requested(const shell::Window& window, const shell::WindowEvent& event);

}  // namespace veldrin_desktop
