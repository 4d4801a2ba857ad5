/*
 * Checks a start_job request against a fresh device listing, marks the shared job busy, and hands
 * the job to a detached supervisor thread. Every check that needs no lock runs before the lock is
 * taken, so a refused request leaves the job status untouched.
 */
#include "main/start_job.hpp"

#include <utility>

#include "backend/job_messages.hpp"
#include "backend/job_threads.hpp"
#include "platform/thread.hpp"
#include "shell/fatal.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

// Only the exact lowercase words "windows" and "raw" are accepted.
std::optional<JobMode> parse_mode(const std::string& mode) {
  if (mode == "windows")
    return JobMode::Windows;
  if (mode == "raw")
    return JobMode::Raw;
  return std::nullopt;
}

}  // namespace

// The listing is taken by value so that the match can be moved out instead of copied.
std::optional<Device> find_listed_device(std::vector<Device> devices,
                                         const SelectedDevice& chosen) {
  for (auto& listed : devices) {
    if (device_matches(listed, chosen.path, chosen.name, chosen.size))
      return std::move(listed);
  }
  return std::nullopt;
}

Outcome<void> start_job(std::string image, SelectedDevice device, std::string mode,
                        std::string confirmation, const Shared& state) {
  // The confirmation must repeat the device path exactly. An empty image or path fails the same
  // way, so an empty confirmation never matches an empty path.
  if (image.empty() || device.path.empty() || confirmation != device.path) {
    return fail(texts::ERR_CONFIRMATION_INVALID);
  }

  // The page's choice is compared with a new listing, so a device unplugged or replaced since the
  // page listed it fails as changed.
  auto listed = list_devices();
  if (!listed)
    return fail(std::move(listed).error());
  auto target = find_listed_device(std::move(listed).value(), device);
  if (!target)
    return fail(texts::ERR_DEVICE_CHANGED);

  auto job_mode = parse_mode(mode);
  if (!job_mode)
    return fail(texts::ERR_INVALID_MODE);

  {
    // Busy is checked and set under one lock, so two racing calls cannot both start a job.
    auto job = state.job->lock();
    if (job.poisoned())
      return fail(texts::ERR_STATE_UNAVAILABLE);
    if (job->busy)
      return fail(texts::ERR_BUSY);
    // The status is reset before the thread exists, so a poll right after success already sees
    // busy, zero progress and no error.
    job->status = texts::STATUS_CHECKING;
    job->progress = 0.0f;
    job->busy = true;
    job->error = false;
  }

  // The request carries the shared record's pointer, so the supervisor updates the same status the
  // page polls.
  JobRequest request{std::move(image), std::move(*target), *job_mode, state.job};
  auto supervisor = spawn_thread(ThreadOptions{}, [request = std::move(request)]() mutable {
    supervise_job(std::move(request));
  });
  // The status already says busy and nothing has touched the disk; there is no sound way on.
  if (!supervisor)
    shell::fatal_exit(format_text("{}: {}", texts::FATAL_SPAWN_THREAD, supervisor.error()));
  return {};  // the handle goes here: the supervisor runs detached
}

}  // namespace veldrin_desktop
