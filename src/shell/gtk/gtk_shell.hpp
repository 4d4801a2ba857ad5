#pragma once

// The window shell on GTK 3 and WebKitGTK. `shell::run` runs it with no options; tests reach the
// same shell through `run_gtk_shell` to add their probes.

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "context/app_context.hpp"
#include "shell/shell.hpp"

namespace veldrin_desktop::shell::gtk {

struct GtkShellOptions {
  // Scripts injected into our page after the command bridge (test probes).
  std::vector<std::string> extra_scripts;
  // Scripts injected into every frame of every page (test probes of what a frame can reach).
  std::vector<std::string> frame_scripts;
  // Called on the UI thread once the main window exists, before the page loads.
  std::function<void(GtkWindow*)> on_window_created;
};

Outcome<void> run_gtk_shell(Builder builder, AppContext context, GtkShellOptions options);

}  // namespace veldrin_desktop::shell::gtk
