#pragma once

// Accepting a job: four checks in a fixed order, then the busy status and the supervisor thread.

#include <optional>
#include <string>
#include <vector>

#include "backend/device.hpp"
#include "backend/job_status.hpp"
#include "main/selected_device.hpp"
#include "platform/outcome.hpp"

namespace veldrin_desktop {

// Checks, in this order: the confirmation (before any device listing), a fresh listing, the
// chosen device in it, the mode, and that no job is busy. The job status changes only when all
// pass; the supervisor thread is running by the time this returns success.
Outcome<void> start_job(std::string image, SelectedDevice device, std::string mode,
                        std::string confirmation, const Shared& state);

// The first listed device that matches the choice, if any.
std::optional<Device> find_listed_device(std::vector<Device> devices, const SelectedDevice& chosen);

}  // namespace veldrin_desktop
