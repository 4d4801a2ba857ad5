#pragma once

// The window shell's own commands that it implements. Every other granted built-in command is
// answered as not found.

#include <gtk/gtk.h>

#include "shell/shell.hpp"

namespace veldrin_desktop::shell::gtk {

// On the UI thread. False, without answering, for a command this shell does not implement.
bool run_builtin_command(GtkWindow* window, CommandCall&& call);

}  // namespace veldrin_desktop::shell::gtk
