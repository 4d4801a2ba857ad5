#pragma once

// The two threads of an accepted job: a supervisor that owns the bookkeeping, and the worker that
// does the disk work and reports through messages only.

#include <string>

#include "backend/job_messages.hpp"
#include "platform/thread.hpp"

namespace veldrin_desktop {

void job_worker(JobSender sender, std::string image, Device device, JobMode mode);

// How the supervisor starts its worker. The job always uses the defaults; tests put in a worker
// body that ends abnormally, or options under which no thread can start.
struct WorkerLaunch {
  void (*body)(JobSender, std::string, Device, JobMode) = &job_worker;
  ThreadOptions options{};
};

// The body of the detached supervisor thread.
void supervise_job(JobRequest request);
void supervise_job(JobRequest request, WorkerLaunch launch);

}  // namespace veldrin_desktop
