#pragma once

// Windows installation media: native checks around one installer script, run as one child
// process (PowerShell on Windows, bash on Linux) that does all the disk work.

#include <string>
#include <string_view>

#include "backend/job_messages.hpp"

namespace veldrin_desktop {

// This platform's script text, embedded at build time from windows/installer_script.ps1 or
// linux/installer_script.sh.
extern const std::string_view INSTALLER_SCRIPT;

Outcome<void> make_windows_installer(const std::string& image, const Device& device,
                                     const JobSender& sender);

}  // namespace veldrin_desktop
