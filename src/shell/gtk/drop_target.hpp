#pragma once

// Drag and drop onto the main window. With the record's `dragDropEnabled` the window takes what
// is dropped on it itself and reports each drop as a window event; the web view never sees the
// drop, so it cannot act on it (a dropped link or file would otherwise replace the page).
// Without it the page gets the drop as HTML drag and drop, and the navigation guard refuses any
// navigation that the drop would cause.

#include <gtk/gtk.h>

#include "shell/gtk/shell_record.hpp"

namespace veldrin_desktop::shell::gtk {

// `window` is the main window, `shell.view` its web view.
void set_up_drops(Shell& shell, GtkWindow* window);

}  // namespace veldrin_desktop::shell::gtk
