#pragma once

// The one way into the UI thread: every call that must run on the main loop (answers to the
// page, dialogs, test probes) goes through here.

#include <functional>

namespace veldrin_desktop::shell::gtk {

// Runs `work` on the main loop's thread: at once when called there, otherwise queued.
void run_on_ui_thread(std::function<void()> work);

}  // namespace veldrin_desktop::shell::gtk
