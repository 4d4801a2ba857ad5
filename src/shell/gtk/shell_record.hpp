#pragma once

// What the window shell keeps while it runs: the application's context, the core that takes the
// page's calls, and the one main window with its web view. The scheme handlers and the window's
// signal handlers all receive this record as their user data.

#include <webkit2/webkit2.h>

#include <memory>

#include "context/app_context.hpp"
#include "shell/app_core.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace veldrin_desktop::shell::gtk {

struct Shell {
  AppContext context;
  std::unique_ptr<AppCore> core;
  GtkShellOptions options;
  const WindowConfig* config = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkAllocation last_geometry{0, 0, 0, 0};
};

}  // namespace veldrin_desktop::shell::gtk
