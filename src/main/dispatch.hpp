#pragma once

// The command handler: the program's five commands by exact name.

#include "shell/shell.hpp"

namespace veldrin_desktop {

// Takes the call on and returns true for list_devices, pick_image, start_job, job_status and
// build_info; returns false, unanswered, for any other name. pick_image is answered later by
// its own task; the others before this returns.
bool dispatch_command(shell::CommandCall&& call);

}  // namespace veldrin_desktop
