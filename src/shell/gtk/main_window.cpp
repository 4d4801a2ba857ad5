/*
 * Builds the main GTK window from its window record and fills it with a web view whose own web
 * context serves the page and command schemes. `make_window` applies the record's size, geometry
 * hints and window-manager flags, adds the web view, sets up drops and connects the window's
 * signals to the `Shell` record. Each handler reads that record to report window events to the
 * core. The destroy handler clears the record's window and view and quits the main loop. The
 * configure handler holds a fixed size and reports moves and resizes against the last geometry it
 * saw.
 */
#include "shell/gtk/main_window.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "context/app_icons.hpp"
#include "context/initialization_script.hpp"
#include "context/security_policy.hpp"
#include "shell/app_core.hpp"
#include "shell/gtk/drop_target.hpp"
#include "shell/gtk/ipc_scheme.hpp"
#include "shell/gtk/navigation_guard.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

// All six images rather than the context's single window_icon: the window manager picks the size
// it draws for each place (see context/window_icon.hpp).
GList* icon_list() {
  // Each image's PNG bytes are decoded through a memory stream. An image that fails to decode is
  // skipped, so the list may come back short or null, and then no icons are set.
  GList* icons = nullptr;
  for (const IconImage& image : application_icon_images()) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(image.png.data(), image.png.size(), nullptr);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
      // The list holds one reference per pixbuf; `make_window` drops them with `g_list_free_full`
      // once the window has been given the list.
      icons = g_list_append(icons, pixbuf);
    }
    g_object_unref(stream);
  }
  return icons;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // TRUE keeps the window open: a window-event handler vetoed the close.
  return shell->core->window_event(shell->config->label, WindowEventKind::CloseRequested);
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->core->window_event(shell->config->label, WindowEventKind::Destroyed);
  // Cleared so that `run_gtk_shell` does not destroy again a window that is already gone.
  shell->window = nullptr;
  shell->view = nullptr;
  gtk_main_quit();
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const WindowConfig& config = *shell->config;
  // The size hints keep a window manager from resizing; without one (or with one that ignores
  // them) any client may still resize the window, so a fixed window puts its size back.
  int width = static_cast<int>(config.width), height = static_cast<int>(config.height);
  // With a fixed 800x600 record, an event reporting 1024x768 resizes back to 800x600 and returns
  // TRUE. That event reports neither Resized nor Moved and leaves `last_geometry` as it was.
  if (!config.resizable && (event->width != width || event->height != height)) {
    gdk_window_resize(gtk_widget_get_window(widget), width, height);
    return TRUE;
  }
  GtkAllocation& last = shell->last_geometry;
  // Each kind is reported only when its own part changed: a move at the same size reports Moved
  // alone, and an event repeating the last geometry reports nothing.
  if (event->width != last.width || event->height != last.height) {
    shell->core->window_event(shell->config->label, WindowEventKind::Resized);
  }
  if (event->x != last.x || event->y != last.y) {
    shell->core->window_event(shell->config->label, WindowEventKind::Moved);
  }
  last = {event->x, event->y, event->width, event->height};
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  shell->core->window_event(shell->config->label, WindowEventKind::Focused);
  // FALSE lets GTK's own focus handling run. Both focus-in and focus-out come here and report
  // Focused alike.
  return FALSE;
}

// The title bar offers only what the record allows: no maximize, no resize.
void on_realize(GtkWidget* widget, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Moving is always allowed; every other title-bar function is added only when the record allows
  // it.
  int functions = GDK_FUNC_MOVE;
  if (shell->config->resizable)
    functions |= GDK_FUNC_RESIZE;
  if (shell->config->maximizable)
    functions |= GDK_FUNC_MAXIMIZE;
  if (shell->config->minimizable)
    functions |= GDK_FUNC_MINIMIZE;
  if (shell->config->closable)
    functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

WebKitWebView* make_web_view(Shell& shell) {
  // A web context of its own, so the scheme handlers registered on it receive this shell's record.
  WebKitWebContext* web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context, std::string(PAGE_SCHEME).c_str(),
                                         on_page_request, &shell, nullptr);
  webkit_web_context_register_uri_scheme(web_context, std::string(IPC_SCHEME).c_str(),
                                         on_ipc_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Both schemes are marked secure and CORS-enabled so the page origin can POST to the command
  // origin; the command scheme answers with matching CORS headers.
  for (std::string_view scheme : {PAGE_SCHEME, IPC_SCHEME}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source, WebKitUserContentInjectedFrames frames) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager keeps its own reference to the script, so the local one is released at
    // once.
    webkit_user_script_unref(script);
  };
  // The bridge belongs to our page alone: a frame, whatever it shows, gets none.
  add_script(std::string(initialization_script()), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  // Test probes follow the bridge, also at document start and in the top frame only; frame probes
  // go into every frame.
  for (const std::string& extra : shell.options.extra_scripts)
    add_script(extra, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  for (const std::string& extra : shell.options.frame_scripts)
    add_script(extra, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  // The view now holds the content manager and the context, so the creator's references are
  // dropped and the view's life decides theirs.
  g_object_unref(content);
  g_object_unref(web_context);
  // Connected before any page loads, so even the first load passes the guard.
  guard_navigation(view);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
  // A release build offers neither the inspector nor WebKit's menu (back, reload, open link in a
  // new window, ...): the page is the whole interface.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Returning TRUE from "context-menu" keeps any menu from being shown.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
#else
  // Debug builds enable the inspector unless the record sets devtools to false.
  webkit_settings_set_enable_developer_extras(settings, shell.config->devtools.value_or(true));
#endif
  return view;
}

}  // namespace

GtkWindow* make_window(Shell& shell) {
  const WindowConfig& config = *shell.config;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  int width = static_cast<int>(config.width);
  int height = static_cast<int>(config.height);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_resizable(window, config.resizable);
  GdkGeometry hints{};
  int hint_mask = 0;
  // A missing minimum becomes 0 and a missing maximum G_MAXINT: max_width 1200 alone caps the
  // window at 1200 by G_MAXINT.
  if (config.min_width || config.min_height) {
    hints.min_width = static_cast<int>(config.min_width.value_or(0));
    hints.min_height = static_cast<int>(config.min_height.value_or(0));
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = static_cast<int>(config.max_width.value_or(G_MAXINT));
    hints.max_height = static_cast<int>(config.max_height.value_or(G_MAXINT));
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  // Hints are set only when the record gives at least one bound.
  if (hint_mask) {
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
  }
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  if (config.center)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // An explicit position is applied only when both coordinates are given.
  if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
  if (GList* icons = icon_list()) {
    gtk_window_set_icon_list(window, icons);
    // The window has taken what it needs from the list, so the list and its pixbuf references are
    // freed here.
    g_list_free_full(icons, g_object_unref);
  }

  shell.view = make_web_view(shell);
  // A window that cannot be resized takes its content's size; the web view asks for exactly
  // the window's size, so the window is that size.
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));

  // Called after the view is in place, because it unsets the view's drop site and makes the window
  // the drop target.
  set_up_drops(shell, window);

  // Every handler gets `&shell`, which is why the record must outlive the window.
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &shell);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &shell);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), &shell);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), &shell);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), &shell);
  return window;
}

}  // namespace veldrin_desktop::shell::gtk
