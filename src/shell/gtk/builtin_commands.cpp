/*
 * Answers the one built-in command this shell implements, the window title as a JSON string, and
 * declines every other name so that the core reports it as not found.
 */
#include "shell/gtk/builtin_commands.hpp"

#include "platform/json_writer.hpp"

namespace veldrin_desktop::shell::gtk {

bool run_builtin_command(GtkWindow* window, CommandCall&& call) {
  if (call.name == "plugin:window|title" && window) {
    std::string out;
    const char* title = gtk_window_get_title(window);
    // A window without a title answers an empty string.
    json_writer::append_string(out, title ? title : "");
    std::move(call.responder).resolve(std::move(out));
    return true;
  }
  return false;
}

}  // namespace veldrin_desktop::shell::gtk
