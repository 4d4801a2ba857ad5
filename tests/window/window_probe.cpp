// A test-only window: the real shell, page, context and program handlers, plus a probe script in
// the page and a line protocol on standard input/output that the window test drives.
//
// stdout: "http PORT" for a small web server of its own (other pages' stand-in) before the window
// opens; "report {JSON}" once the page has made its calls; "event KIND vetoed=N" for close
// requests, "event dragdrop" for a drop; "size W H" on request; "destroyed" when the window is
// gone. Seen from elsewhere: "http-hit PATH" for each request to the server, "hit {JSON}" for
// each call that reaches the handler probe_hit, "note {JSON}" for the page's notes (probe_note,
// also what a frame told the page).
// stdin:  "busy 1" / "busy 0" sets the job status; "close" asks the window to close as its
// close button does; "size" prints the window's size; "uri" prints "uri ADDRESS" of the view;
// "js CODE" runs CODE in the page and prints "js-done"; "dragsource URI" opens a window that
// drags URI and prints "dragsource ready"; "menus" prints "menus N", the number of menus shown.
//
// VELDRIN_PROBE_DRAG_DROP=0 turns the window record's dragDropEnabled off.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "backend/job_status.hpp"
#include "context/app_context.hpp"
#include "main/app_main.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/ui_thread.hpp"

namespace veldrin_desktop {
namespace {

// Runs in the page after the command bridge: records policy violations, makes the calls under
// test once the page has loaded, and sends everything back through the bridge.
const char* const probe_script = R"JS(
(function () {
  var violations = [];
  document.addEventListener("securitypolicyviolation", function (e) {
    violations.push(e.violatedDirective + " " + e.blockedURI);
  });
  function settle(p) {
    return p.then(function (v) { return { ok: v }; }, function (e) { return { err: e }; });
  }
  window.addEventListener("load", function () {
    setTimeout(function () {
      var ipc = window.__VELDRIN_IPC__;
      Promise.all([
        settle(ipc.invoke("job_status")),
        settle(ipc.invoke("plugin:window|title")),
        settle(ipc.invoke("plugin:window|set_title", { value: "x" })),
        settle(ipc.invoke("plugin:app|version")),
        settle(ipc.invoke("Plugin:window|title")),
        settle(ipc.invoke("probe_echo", { text: "镜像 \"a\\b\"" })),
      ]).then(function (answers) {
        var sheet = document.styleSheets.length;
        var root = document.getElementById("root");
        ipc.invoke("probe_report", {
          answers: answers,
          violations: violations,
          style_sheets: sheet,
          css: (function () { try { var s = document.styleSheets[0]; return s.href + " " + s.cssRules.length + " " + getComputedStyle(document.querySelector(".app-icon")).width; } catch (e) { return String(e); } })(),
          style_applied: getComputedStyle(document.documentElement).backgroundColor,
          page_rendered: !!(root && root.children.length),
          bridge_writable: Object.getOwnPropertyDescriptor(window, "__VELDRIN_IPC__").writable,
        });
      });
    }, 300);
  });
})();
)JS";

// Injected into every frame; in a frame it tells the page what the frame could reach: whether it
// has the bridge, and what became of a call posted to the command scheme directly.
const char* const frame_probe_script = R"JS(
(function () {
  if (window.top === window) {
    window.addEventListener("message", function (e) {
      window.__VELDRIN_IPC__.invoke("probe_note", { frame: e.data });
    });
    document.addEventListener("dragenter", function () {
      window.__VELDRIN_IPC__.invoke("probe_note", { page: "dragenter" });
    });
    return;
  }
  var seen = { bridge: typeof window.__VELDRIN_IPC__, origin: String(window.origin) };
  // "#big": a call with a 64 MiB body.
  var body = JSON.stringify({ from: "frame", pad: location.hash === "#big" ? "x".repeat(64 << 20) : "" });
  fetch("ipc://localhost/probe_hit", { method: "POST", body: body })
    .then(function (r) { return r.text().then(function (t) { seen.call = r.status + " " + t; }); },
          function (e) { seen.call = "failed " + String(e); })
    .then(function () { window.top.postMessage(seen, "*"); });
})();
)JS";

std::mutex say_lock;
void say(const std::string& line) {
  std::lock_guard hold(say_lock);
  std::cout << line << std::endl;
}

// Other pages' stand-in: every request is reported; /redirect sends the caller to our own page,
// and any other path is a page that calls our command scheme as soon as it loads.
void serve_other_pages(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer) {
  say(std::string("http-hit ") + path);
  if (g_str_equal(path, "/redirect")) {
    soup_server_message_set_redirect(message, 302, "veldrin://localhost/index.html#redirected");
    return;
  }
  static const char page[] =
      "<!DOCTYPE html><script>fetch('ipc://localhost/probe_hit',{method:'POST',mode:'no-cors',"
      "body:'{\"from\":\"other page\"}'})</script>";
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, page, sizeof page - 1);
}

guint start_other_pages() {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, serve_other_pages, nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::cerr << "no web server: " << error->message << "\n";
    g_error_free(error);
    return 0;
  }
  GSList* uris = soup_server_get_uris(server);
  auto port = static_cast<guint>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;  // the server lives as long as the program
}

void give_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer text) {
  gchar* uris[] = {static_cast<gchar*>(text), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void open_drag_source(const std::string& uri) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 150, 150);
  gtk_window_move(GTK_WINDOW(window), 1000, 100);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, nullptr, 0,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  gtk_drag_source_add_uri_targets(area);
  g_signal_connect_data(
      area, "drag-data-get", G_CALLBACK(give_uri), g_strdup(uri.c_str()),
      [](gpointer text, GClosure*) { g_free(text); }, static_cast<GConnectFlags>(0));
  gtk_widget_show_all(window);
  say("dragsource ready");
}

int shown_menus() {
  int count = 0;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at; at = at->next) {
    GtkWidget* widget = GTK_WIDGET(at->data);
    if (gtk_widget_get_mapped(widget) && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(widget))))
      ++count;
  }
  g_list_free(toplevels);
  return count;
}

void run_in_page(GtkWindow* window, const std::string& code) {
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  // Whatever the code's value, the test only waits for it to have run.
  std::string script = code + "\n;undefined";
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          g_object_unref(value);
          say("js-done");
        } else {
          say(std::string("js-error ") + (error ? error->message : ""));
          g_clear_error(&error);
        }
      },
      nullptr);
}

}  // namespace
}  // namespace veldrin_desktop

int main() {
  using namespace veldrin_desktop;
  shell::Builder builder = make_builder();
  shell::CommandHandler program = builder.handler();
  auto job = shell::state_of<Shared>(builder.state()).job;
  builder.invoke_handler([program](shell::CommandCall&& call) {
    if (call.name == "probe_echo") {
      std::move(call.responder).resolve(std::get<shell::Json>(call.body).dump());
      return true;
    }
    if (call.name == "probe_hit" || call.name == "probe_note") {
      say(std::string(call.name == "probe_hit" ? "hit " : "note ") +
          std::get<shell::Json>(call.body).dump());
      std::move(call.responder).resolve("null");
      return true;
    }
    if (call.name == "probe_report") {
      say("report " + std::get<shell::Json>(call.body).dump());
      std::move(call.responder).resolve("null");
      return true;
    }
    return program(std::move(call));
  });
  // After the close guard: tells the test what the guard decided.
  builder.on_window_event([](const shell::Window&, const shell::WindowEvent& event) {
    if (event.kind == shell::WindowEventKind::CloseRequested) {
      say(std::string("event close vetoed=") + (event.close_request->prevented() ? "1" : "0"));
    } else if (event.kind == shell::WindowEventKind::Destroyed) {
      say("destroyed");
    } else if (event.kind == shell::WindowEventKind::DragDrop) {
      say("event dragdrop");
    }
  });

  shell::gtk::GtkShellOptions options;
  options.extra_scripts.push_back(probe_script);
  options.frame_scripts.push_back(frame_probe_script);
  options.on_window_created = [job](GtkWindow* window) {
    std::thread([window, job] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line == "busy 1" || line == "busy 0") {
          job->lock()->busy = line == "busy 1";
          say("ok " + line);
        } else if (line == "close") {
          shell::gtk::run_on_ui_thread([window] { gtk_window_close(window); });
        } else if (line == "size") {
          shell::gtk::run_on_ui_thread([window] {
            int w = 0, h = 0;
            gtk_window_get_size(window, &w, &h);
            say("size " + std::to_string(w) + " " + std::to_string(h));
          });
        } else if (line == "uri") {
          shell::gtk::run_on_ui_thread([window] {
            auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
            const char* uri = webkit_web_view_get_uri(view);
            say(std::string("uri ") + (uri ? uri : ""));
          });
        } else if (line.starts_with("js ")) {
          shell::gtk::run_on_ui_thread(
              [window, code = line.substr(3)] { run_in_page(window, code); });
        } else if (line.starts_with("dragsource ")) {
          shell::gtk::run_on_ui_thread([uri = line.substr(11)] { open_drag_source(uri); });
        } else if (line == "menus") {
          shell::gtk::run_on_ui_thread([] { say("menus " + std::to_string(shown_menus())); });
        }
      }
    }).detach();
  };

  AppContext context = context_thread_body(make_embedded_assets());
  if (const char* drops = std::getenv("VELDRIN_PROBE_DRAG_DROP");
      drops && drops == std::string("0"))
    context.config.app.windows.front().drag_drop_enabled = false;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "cannot open the display\n";
    return 1;
  }
  say("http " + std::to_string(start_other_pages()));
  auto ran = shell::gtk::run_gtk_shell(std::move(builder), std::move(context), std::move(options));
  if (!ran) {
    std::cerr << ran.error() << "\n";
    return 1;
  }
  say("ended");
  return 0;
}
