/*
 * Reads the shared job record under its lock and writes it as a four-field JSON object for the
 * page to poll.
 */
#include "main/job_status_command.hpp"

#include "main/float_text.hpp"
#include "platform/json_writer.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

Outcome<JobStatus> job_status(const Shared& state) {
  auto job = state.job->lock();
  if (job.poisoned())
    return fail(texts::ERR_STATE_UNAVAILABLE);
  // The copy is taken while the guard lives, so the page never sees a record that start_job is
  // halfway through updating.
  return JobStatus(*job);
}

std::string job_status_to_json(const JobStatus& status) {
  std::string out;
  out.reserve(128);
  out += "{\"busy\":";
  json_writer::append_bool(out, status.busy);
  out += ",\"progress\":";
  // Progress goes through append_f32, so a value that is not finite becomes null and the JSON
  // stays valid.
  append_f32(out, status.progress);
  out += ",\"status\":";
  json_writer::append_string(out, status.status);
  out += ",\"error\":";
  json_writer::append_bool(out, status.error);
  out += '}';
  return out;
}

}  // namespace veldrin_desktop
