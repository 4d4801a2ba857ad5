#pragma once

// The status of the current or last job, shared between the command handler and the job threads.

#include <memory>
#include <string>

#include "platform/poison_mutex.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

struct JobStatus {
  bool busy = false;
  float progress = 0.0f;
  std::string status{texts::STATUS_INITIAL};
  bool error = false;
};

using JobHandle = std::shared_ptr<PoisonMutex<JobStatus>>;

// The managed application state.
struct Shared {
  JobHandle job;
};

}  // namespace veldrin_desktop
