// The floor for the start-up benchmark: the least a WebKitGTK window needs to show the same page
// and answer its calls. Page files are read from a folder as they are; every call is answered
// with an empty list. The first call's arrival is written to the file named by argv[2] as
// CLOCK_REALTIME nanoseconds.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

// Folder the page files are read from, joined with the request path as it arrives; main sets it
// before the main loop starts.
std::string dist_dir;
std::string stamp_file;
// Set by the first ipc call, so the stamp file holds only the first call's time.
bool stamped = false;

// The page's bridge, as small as it gets.
const char* const bridge = R"JS(
window.__VELDRIN_IPC__ = { invoke: function (c, a) {
  return fetch("ipc://localhost/" + encodeURIComponent(c), { method: "POST", body: JSON.stringify(a || {}) })
    .then(function (r) { return r.text().then(function (t) { if (r.ok) return JSON.parse(t); throw t; }); });
} };
)JS";

// Answers with the bytes, the given Content-Type and an open Access-Control-Allow-Origin; the
// stream and the response each hold their own reference, so the two objects made here are dropped
// once the request is finished.
void respond(WebKitURISchemeRequest* request, GBytes* bytes, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void on_page(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents((dist_dir + path).c_str(), &data, &size, nullptr)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Chosen by suffix alone, so any other name, one ending in ".png" for instance, goes out as
  // text/html.
  const char* type = g_str_has_suffix(path.c_str(), ".js")    ? "text/javascript"
                     : g_str_has_suffix(path.c_str(), ".css") ? "text/css"
                     : g_str_has_suffix(path.c_str(), ".svg") ? "image/svg+xml"
                                                              : "text/html";
  // The GBytes takes over the buffer that g_file_get_contents allocated, and frees it with its
  // last reference.
  GBytes* bytes = g_bytes_new_take(data, size);
  respond(request, bytes, type);
  g_bytes_unref(bytes);
}

void on_ipc(WebKitURISchemeRequest* request, gpointer) {
  // If the stamp file cannot be opened the flag stays set, so no later call writes it either.
  if (!stamped) {
    stamped = true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (FILE* f = std::fopen(stamp_file.c_str(), "w")) {
      // Whole seconds scaled to nanoseconds plus the remainder: 2 s and 5 ns give 2000000005.
      std::fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      std::fclose(f);
    }
  }
  // Every call, whatever its command or body, gets the same empty JSON array.
  GBytes* bytes = g_bytes_new_static("[]", 2);
  respond(request, bytes, "application/json");
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: floor_window DIST_DIR STAMP_FILE\n");
    return 2;
  }
  dist_dir = argv[1];
  stamp_file = argv[2];
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  // floor serves the page and ipc answers the bridge's fetches; both are marked CORS-enabled so
  // the page's POSTs to the other scheme can read their answers.
  webkit_web_context_register_uri_scheme(context, "floor", on_page, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start in the top frame, so window.__VELDRIN_IPC__ exists before any page
  // script runs.
  WebKitUserScript* script =
      webkit_user_script_new(bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 920, 630);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends gtk_main, after which main returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
