#pragma once

// The file-open dialog for the blocking pool: the dialog itself lives on the main loop, and the
// asking thread waits for its answer.

#include "shell/file_dialog.hpp"

namespace veldrin_desktop::shell::gtk {

// Installs the provider; `uninstall` makes later picks answer none (after the loop has ended).
void install_dialog_provider();
void uninstall_dialog_provider();

// The GTK glob for an extension in any letter case: "iso" -> "*.[iI][sS][oO]".
std::string any_case_pattern(const std::string& extension);

}  // namespace veldrin_desktop::shell::gtk
