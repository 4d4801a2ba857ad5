// A test-only window: the real shell, page, context and program handlers, plus a probe script in
// the page and a line protocol on standard input/output that the window test drives.
//
// stdout: "report {JSON}" once the page has made its calls; "event KIND vetoed=N" for close
// requests; "size W H" on request; "destroyed" when the window is gone.
// stdin:  "busy 1" / "busy 0" sets the job status; "close" asks the window to close as its
// close button does; "size" prints the window's size.

#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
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

void say(const std::string& line) {
  std::cout << line << std::endl;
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
    }
  });

  shell::gtk::GtkShellOptions options;
  options.extra_scripts.push_back(probe_script);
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
        }
      }
    }).detach();
  };

  AppContext context = context_thread_body(make_embedded_assets());
  auto ran = shell::gtk::run_gtk_shell(std::move(builder), std::move(context), std::move(options));
  if (!ran) {
    std::cerr << ran.error() << "\n";
    return 1;
  }
  say("ended");
  return 0;
}
