#pragma once

// Windows installation media: native checks around one PowerShell script.

#include <string>
#include <string_view>

#include "backend/job_messages.hpp"

namespace veldrin_desktop {

// The script text, embedded from installer_script.ps1 at build time.
extern const std::string_view INSTALLER_SCRIPT;

Outcome<void> make_windows_installer(const std::string& image, const Device& device,
                                     const JobSender& sender);

}  // namespace veldrin_desktop
