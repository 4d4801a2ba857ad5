#include "shell/gtk/drop_target.hpp"

#include "shell/app_core.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

void on_drop_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                      gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->core->window_event(shell->config->label, WindowEventKind::DragDrop);
}

}  // namespace

void set_up_drops(Shell& shell, GtkWindow* main_window) {
  if (!shell.config->drag_drop_enabled)
    return;
  // GTK hands a drop to the innermost drop site under the pointer; once the view is none, that
  // is the window around it.
  gtk_drag_dest_unset(GTK_WIDGET(shell.view));
  GtkWidget* window = GTK_WIDGET(main_window);
  gtk_drag_dest_set(
      window, GTK_DEST_DEFAULT_ALL, nullptr, 0,
      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  gtk_drag_dest_add_uri_targets(window);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_drop_received), &shell);
}

}  // namespace veldrin_desktop::shell::gtk
