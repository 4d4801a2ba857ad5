#pragma once

// The application's main window: a GTK window shaped by its window record, holding the web view
// that serves the page and command schemes, and passing its events to the shell's core.

#include <gtk/gtk.h>

#include "shell/gtk/shell_record.hpp"

namespace veldrin_desktop::shell::gtk {

// Makes the window for `shell.config` with its web view (left in `shell.view`) and connects its
// signals to `shell`, which must outlive the window. The window is not shown yet.
GtkWindow* make_window(Shell& shell);

}  // namespace veldrin_desktop::shell::gtk
