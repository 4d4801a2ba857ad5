#pragma once

// Letting the user choose the disk image through the system's file-open dialog.

#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace veldrin_desktop {

// Starts a detached task that runs the dialog on the run time's blocking pool and then resolves
// the call with the path as a JSON string, or null when nothing was chosen or the dialog's work
// failed. Never rejects; returns at once.
void pick_image(shell::Responder responder);

// Blocks until the user has decided: the chosen path, or none.
std::optional<std::string> show_image_dialog();

// The answer's JSON text: the path as a JSON string, or null.
std::string pick_image_answer(const std::optional<std::string>& path);

}  // namespace veldrin_desktop
