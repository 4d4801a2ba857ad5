/*
 * Routes each page command by exact name to its handler and turns the handler's outcome into a
 * resolve or a reject of the call's responder. Four commands are answered at once with JSON text,
 * while pick_image takes the responder to its own task. The job commands read the shared state
 * registered with the builder.
 */
#include "main/dispatch.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "backend/device.hpp"
#include "backend/job_status.hpp"
#include "main/arguments.hpp"
#include "main/build_info.hpp"
#include "main/job_status_command.hpp"
#include "main/pick_image.hpp"
#include "main/selected_device.hpp"
#include "main/start_job.hpp"

namespace veldrin_desktop {

namespace {

// Used both as the name to dispatch on and as the command named in start_job's argument errors.
constexpr std::string_view START_JOB = "start_job";

// A success resolves with the JSON text and a failure rejects with the error text; the responder
// is consumed either way.
void answer(shell::Responder&& responder, Outcome<std::string> outcome) {
  if (outcome) {
    std::move(responder).resolve(std::move(outcome).value());
  } else {
    std::move(responder).reject(std::move(outcome).error());
  }
}

Outcome<std::string> list_devices_command() {
  auto listed = list_devices();
  if (!listed)
    return fail(std::move(listed).error());
  // Each device appends its own JSON. The size check tells the first element, when only "[" is
  // written, from later ones that need a comma.
  std::string out = "[";
  for (const Device& device : *listed) {
    if (out.size() > 1)
      out += ',';
    device_to_json(device, out);
  }
  out += ']';
  return out;
}

Outcome<std::string> job_status_command(const shell::CommandCall& call) {
  auto status = job_status(shell::state_of<Shared>(call.state));
  if (!status)
    return fail(std::move(status).error());
  return job_status_to_json(*status);
}

// Reads the arguments in their fixed order; the first one that cannot be read ends the call
// before the body runs.
Outcome<std::string> start_job_command(const shell::CommandCall& call) {
  // For example, with "image" missing and "mode" of the wrong type, only the image error reaches
  // the page.
  auto image = read_text_argument(call.body, START_JOB, "image");
  if (!image)
    return fail(invalid_args("image", START_JOB, image.error()));
  auto device = read_selected_device(call.body, START_JOB, "device");
  if (!device)
    return fail(invalid_args("device", START_JOB, device.error()));
  auto mode = read_text_argument(call.body, START_JOB, "mode");
  if (!mode)
    return fail(invalid_args("mode", START_JOB, mode.error()));
  auto confirmation = read_text_argument(call.body, START_JOB, "confirmation");
  if (!confirmation)
    return fail(invalid_args("confirmation", START_JOB, confirmation.error()));
  const Shared& state = shell::state_of<Shared>(call.state);

  auto started = start_job(std::move(image).value(), std::move(device).value(),
                           std::move(mode).value(), std::move(confirmation).value(), state);
  if (!started)
    return fail(std::move(started).error());
  // Success carries no value, so the page receives JSON null.
  return std::string("null");
}

}  // namespace

bool dispatch_command(shell::CommandCall&& call) {
  const std::string& name = call.name;
  if (name == "list_devices") {
    answer(std::move(call.responder), list_devices_command());
  } else if (name == "job_status") {
    // job_status needs the call's managed state; list_devices and build_info read none.
    answer(std::move(call.responder), job_status_command(call));
  } else if (name == "build_info") {
    answer(std::move(call.responder), build_info_to_json(build_info()));
  } else if (name == START_JOB) {
    answer(std::move(call.responder), start_job_command(call));
  } else if (name == "pick_image") {
    pick_image(std::move(call.responder));
  } else {
    return false;
  }
  return true;
}

}  // namespace veldrin_desktop
