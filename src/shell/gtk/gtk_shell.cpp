#include "shell/gtk/gtk_shell.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "context/app_icons.hpp"
#include "context/initialization_script.hpp"
#include "context/security_policy.hpp"
#include "platform/json_reader.hpp"
#include "shell/app_core.hpp"
#include "shell/gtk/builtin_commands.hpp"
#include "shell/gtk/dialog_provider.hpp"
#include "shell/gtk/page_response.hpp"
#include "shell/gtk/ui_dispatch.hpp"

namespace veldrin_desktop::shell::gtk {

namespace {

struct Shell {
  AppContext context;
  std::unique_ptr<AppCore> core;
  GtkShellOptions options;
  const WindowConfig* config = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkAllocation last_geometry{0, 0, 0, 0};
};

const std::string page_prefix = std::string(PAGE_ORIGIN) + "/";

// --- Responses ------------------------------------------------------------------------------

void finish(WebKitURISchemeRequest* request, int status, const char* content_type,
            std::string_view body,
            const std::vector<std::pair<std::string, std::string>>& headers) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // With headers of its own the response takes its type from them, not from the call above.
  soup_message_headers_replace(soup_headers, "Content-Type", content_type);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool is_local_host(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (!uri)
    return false;
  const char* host = g_uri_get_host(uri);
  bool local = host && g_strcmp0(host, "localhost") == 0 && g_uri_get_port(uri) == -1;
  g_uri_unref(uri);
  return local;
}

// --- The page scheme ------------------------------------------------------------------------

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (!is_local_host(request)) {
    finish(request, 404, "text/plain", "not found", {});
    return;
  }
  const std::string& policy = *shell->context.config.app.security.csp;
  PageResponse response =
      serve_page_file(*shell->context.assets, policy, webkit_uri_scheme_request_get_path(request));
  std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  finish(request, response.status, response.content_type.c_str(), body, response.headers);
}

// --- The command scheme ---------------------------------------------------------------------

// Local only for our own page: the web view shows a page of our origin, and the request (when it
// names its origin) comes from that origin too, not from a frame of another one.
PageOrigin origin_of(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!page || !g_str_has_prefix(page, page_prefix.c_str()))
    return PageOrigin::Remote;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin && std::string_view(origin) != PAGE_ORIGIN)
    return PageOrigin::Remote;
  return PageOrigin::Local;
}

std::vector<std::pair<std::string, std::string>> cors_headers() {
  return {{"Access-Control-Allow-Origin", std::string(PAGE_ORIGIN)},
          {"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", "Content-Type"},
          {"Cache-Control", "no-store"}};
}

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body)
    return {};
  GOutputStream* sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice(sink, body,
                         static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                               G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                         nullptr, nullptr);
  auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
  std::string text(static_cast<const char*>(g_memory_output_stream_get_data(memory)),
                   g_memory_output_stream_get_data_size(memory));
  g_object_unref(sink);
  g_object_unref(body);
  return text;
}

void answer(WebKitURISchemeRequest* request, bool ok, const std::string& text) {
  finish(request, ok ? 200 : 400, ok ? "application/json" : "text/plain", text, cors_headers());
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "OPTIONS") == 0) {
    finish(request, 204, "text/plain", "", cors_headers());
    return;
  }
  if (!is_local_host(request) || g_strcmp0(method, "POST") != 0) {
    answer(request, false, "the command bridge takes POST requests to " + std::string(IPC_ORIGIN));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  gchar* unescaped = g_uri_unescape_string(path && *path == '/' ? path + 1 : "", nullptr);
  if (!unescaped) {
    answer(request, false, "the command name is not valid percent-encoded text");
    return;
  }
  std::string name(unescaped);
  g_free(unescaped);

  std::string text = read_body(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  InvokeBody body;
  if (type && g_ascii_strcasecmp(type, "application/octet-stream") == 0) {
    body = std::vector<std::uint8_t>(text.begin(), text.end());
  } else if (text.empty()) {
    body = Json::object();
  } else {
    auto parsed = parse_json(text);
    if (!parsed) {
      answer(request, false, std::move(parsed).error());
      return;
    }
    body = std::move(parsed).value();
  }

  CallSource source{origin_of(request), shell->config->label, shell->config->label};
  g_object_ref(request);
  shell->core->invoke(std::move(name), std::move(body), source,
                      [request](bool ok, std::string reply) {
                        // Answers may come from any thread; the web view takes them on its own.
                        dispatch([request, ok, reply = std::move(reply)] {
                          answer(request, ok, reply);
                          g_object_unref(request);
                        });
                      });
}

// --- The window -----------------------------------------------------------------------------

GList* icon_list() {
  GList* icons = nullptr;
  for (const IconImage& image : application_icon_images()) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(image.png.data(), image.png.size(), nullptr);
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr)) {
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
  if (!config.resizable && (event->width != width || event->height != height)) {
    gdk_window_resize(gtk_widget_get_window(widget), width, height);
    return TRUE;
  }
  GtkAllocation& last = shell->last_geometry;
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
  return FALSE;
}

// The title bar offers only what the record allows: no maximize, no resize.
void on_realize(GtkWidget* widget, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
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
  WebKitWebContext* web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context, std::string(PAGE_SCHEME).c_str(),
                                         on_page_request, &shell, nullptr);
  webkit_web_context_register_uri_scheme(web_context, std::string(IPC_SCHEME).c_str(),
                                         on_ipc_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  for (std::string_view scheme : {PAGE_SCHEME, IPC_SCHEME}) {
    std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  add_script(std::string(initialization_script()));
  for (const std::string& extra : shell.options.extra_scripts)
    add_script(extra);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, shell.config->devtools.value_or(false));
  return view;
}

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
  if (config.x && config.y) {
    gtk_window_move(window, static_cast<int>(*config.x), static_cast<int>(*config.y));
  }
  if (GList* icons = icon_list()) {
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
  }

  shell.view = make_web_view(shell);
  // A window that cannot be resized takes its content's size; the web view asks for exactly
  // the window's size, so the window is that size.
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &shell);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &shell);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &shell);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), &shell);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), &shell);
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), &shell);
  return window;
}

}  // namespace

Outcome<void> run_gtk_shell(Builder builder, AppContext context, GtkShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr))
    return fail("cannot open the display");
  if (context.config.app.windows.empty() || !context.assets || !context.config.app.security.csp) {
    return fail("the application context has no window, page files or policy");
  }

  auto shell = std::make_unique<Shell>();
  shell->context = std::move(context);
  shell->options = std::move(options);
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
    gtk_main();
  }
  uninstall_dialog_provider();
  if (shell->window)
    gtk_widget_destroy(GTK_WIDGET(shell->window));
  return Outcome<void>::success();
}

}  // namespace veldrin_desktop::shell::gtk
