/*
 * Runs this platform's installer script on a job's device as one child process and turns a failed
 * run into the job's error text. The target variable is checked before any status is sent; then
 * the image path is made absolute and passed, with the disk's size and name, through the
 * environment.
 */
#include "backend/installer.hpp"

#include <string>
#include <vector>

#include "backend/installer_call.hpp"
#include "platform/path.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

Outcome<void> make_windows_installer(const std::string& image, const Device& device,
                                     const JobSender& sender) {
  auto target = installer_target(device.path);
  if (!target)
    return fail(std::move(target).error());

  std::string absolute_image = image;
  // A relative image is joined to the current directory, so "win.iso" run from "/tmp" reaches the
  // script as path_join("/tmp", "win.iso").
  if (!path_is_absolute(image)) {
    auto cwd = current_directory();
    if (!cwd)
      return fail(std::move(cwd).error());
    absolute_image = path_join(*cwd, image);
  }

  (void)sender.send(Status{std::string(texts::STATUS_MAKING_INSTALLER)});

  const InstallerCall call = installer_call();
  // The target's variable takes the second slot, and the platform's own variables follow these
  // four.
  std::vector<EnvironmentVariable> environment = {
      {"VELDRIN_ISO", absolute_image},
      std::move(*target),
      {"VELDRIN_DISK_SIZE", std::to_string(device.size)},
      {"VELDRIN_DISK_MODEL", device.name},
  };
  environment.insert(environment.end(), call.environment.begin(), call.environment.end());
  auto run = run_process(call.program, call.arguments, environment,
                         // No tool of the script may go on writing the disk after this program.
                         ProcessOptions{.tied_to_program = true});
  if (!run)
    return fail(format_text(call.start_error, run.error()));
  if (run->exit_code != 0) {
    std::string said = decode_utf8_lossy(run->stderr_bytes);
    // The note goes on a line of its own: "disk busy" without a newline becomes "disk busy\n"
    // followed by the killed-by-signal text.
    if (run->signal != 0) {
      // A script killed from outside (the OOM killer, a signal) had no chance to say why.
      if (!said.empty() && !said.ends_with('\n'))
        said += '\n';
      said += format_text(texts::PS_ERR_SCRIPT_KILLED, signal_name(run->signal)) + '\n';
    }
    return fail(
        format_text(texts::ERR_INSTALLER_FAILED, decode_utf8_lossy(run->stdout_bytes), said));
  }
  return {};
}

}  // namespace veldrin_desktop
