#pragma once

// What the page polls: a copy of the shared job status, and its JSON form.

#include <string>

#include "backend/job_status.hpp"
#include "platform/outcome.hpp"

namespace veldrin_desktop {

// Copies the record under the lock; fails only when the lock is poisoned.
Outcome<JobStatus> job_status(const Shared& state);

// {"busy":…,"progress":…,"status":…,"error":…}
std::string job_status_to_json(const JobStatus& status);

}  // namespace veldrin_desktop
