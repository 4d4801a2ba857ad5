/*
 * Starts the GTK window shell and runs it until its main window is gone. It checks the display and
 * the application context, builds the `Shell` record that every window signal and scheme handler
 * reads, and routes the core's builtin commands to the main window. The dialog provider is
 * installed before the main loop and uninstalled after it, so picks made once the loop has ended
 * answer none.
 */
#include "shell/gtk/gtk_shell.hpp"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/app_core.hpp"
#include "shell/gtk/builtin_commands.hpp"
#include "shell/gtk/dialog_provider.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/shell_record.hpp"

namespace veldrin_desktop::shell::gtk {

Outcome<void> run_gtk_shell(Builder builder, AppContext context, GtkShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr))
    return fail("cannot open the display");
  if (context.config.app.windows.empty() || !context.assets || !context.config.app.security.csp) {
    return fail("the application context has no window, page files or policy");
  }

  // The record lives on the heap so its address stays fixed while handlers hold raw pointers to
  // it; it is freed only when this function returns, after the loop.
  auto shell = std::make_unique<Shell>();
  shell->context = std::move(context);
  shell->options = std::move(options);
  // `context` was moved into the record first, so this pointer into its window list stays valid
  // for the record's whole life.
  shell->config = &shell->context.config.app.windows.front();
  shell->core = std::make_unique<AppCore>(std::move(builder), shell->context.permissions.table);
  Shell* raw = shell.get();
  shell->core->set_builtin_handler([raw](CommandCall&& call, const CallSource&) {
    return run_builtin_command(raw->window, std::move(call));
  });
  shell->context.assets->prepare_assets();

  install_dialog_provider();
  if (shell->config->create) {
    shell->window = make_window(*shell);
    if (shell->options.on_window_created)
      shell->options.on_window_created(shell->window);
    webkit_web_view_load_uri(shell->view, (page_prefix + shell->config->url).c_str());
    if (shell->config->visible)
      gtk_widget_show_all(GTK_WIDGET(shell->window));
    if (shell->config->focus)
      gtk_window_present(shell->window);
    // Returns when the window's destroy handler calls `gtk_main_quit`; that handler also clears
    // `shell->window`.
    gtk_main();
  }
  uninstall_dialog_provider();
  if (shell->window)
    gtk_widget_destroy(GTK_WIDGET(shell->window));
  return Outcome<void>::success();
}

}  // namespace veldrin_desktop::shell::gtk
