#include "backend/job_threads.hpp"

#include <optional>
#include <type_traits>

#include "backend/raw_writer.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

void apply(JobStatus& status, JobMessage message) {
  std::visit(Overloaded{
                 [&](Progress& progress) {
                   status.progress = progress.fraction;
                   status.status = texts::STATUS_WRITING;
                 },
                 [&](Status& text) { status.status = std::move(text.text); },
                 [&](Done& done) {
                   status.busy = false;
                   if (done.outcome) {
                     status.progress = 1.0f;
                     status.status = texts::STATUS_DONE;
                   } else {
                     status.status = std::move(done.outcome).error();
                     status.error = true;
                   }
                 },
             },
             message);
}

// The end of a job that never reached its Done: the worker ended abnormally, or never started.
void mark_aborted(const JobHandle& job) {
  auto status = job->lock();
  if (status.poisoned())
    return;
  status->busy = false;
  status->error = true;
  status->status = texts::ERR_JOB_ABORTED;
}

}  // namespace

void supervise_job(JobRequest request) {
  supervise_job(std::move(request), WorkerLaunch{});
}

void supervise_job(JobRequest request, WorkerLaunch launch) {
  JobHandle job = std::move(request.job);
  // This thread runs detached: an exception of its own that escaped would vanish with it and
  // leave the job busy for ever, so it ends the job as an abnormal end of the worker does.
  bool aborted = false;
  std::optional<JoinHandle<Unit>> worker;
  try {
    auto channel = JobChannel::create();
    // The worker's only sender moves into its body, so that the channel ends as soon as the body
    // returns or unwinds.
    auto started = spawn_thread(
        launch.options,
        [body = launch.body, sender = std::move(channel.sender), image = std::move(request.image),
         device = std::move(request.device), mode = request.mode]() mutable {
          body(std::move(sender), std::move(image), std::move(device), mode);
        });
    if (started) {
      worker.emplace(std::move(started).value());
      JobReceiver receiver = std::move(channel.receiver);
      while (auto message = receiver.receive()) {
        auto status = job->lock();
        if (status.poisoned())
          continue;  // that one update is dropped
        apply(*status, std::move(*message));
      }
    } else {
      aborted = true;  // without a worker no message will ever come
    }
  } catch (...) {
    aborted = true;
  }
  // The receiver is gone by now, so the worker sends into nothing; the job is not over, and its
  // status not final, before the worker has ended.
  if (worker) {
    auto ended = std::move(*worker).join();
    if (!ended.ended_normally())
      aborted = true;
    ended.abnormal_end = nullptr;
  }
  if (aborted)
    mark_aborted(job);
}

void job_worker(JobSender sender, std::string image, Device device, JobMode mode) {
  JobSender second(sender);
  Outcome<void> outcome = run_job(std::move(image), std::move(device), mode, std::move(second));
  (void)sender.send(Done{std::move(outcome)});
}

}  // namespace veldrin_desktop
