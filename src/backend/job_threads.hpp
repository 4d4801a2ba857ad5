#pragma once

// The two threads of an accepted job: a supervisor that owns the bookkeeping, and the worker that
// does the disk work and reports through messages only.

#include <string>

#include "backend/job_messages.hpp"

namespace veldrin_desktop {

// The body of the detached supervisor thread.
void supervise_job(JobRequest request);

void job_worker(JobSender sender, std::string image, Device device, JobMode mode);

}  // namespace veldrin_desktop
