#pragma once

// The part of a window shell that does not depend on a window toolkit: it takes each call from a
// page through the permission check to the right handler, and each window event to the
// window-event handlers. The GTK shell and the windowless command host both drive one AppCore.

#include <functional>
#include <string>

#include "context/permissions.hpp"
#include "shell/permission_check.hpp"
#include "shell/shell.hpp"

namespace veldrin_desktop::shell {

// Runs one of the shell's own commands ("plugin:..."), already granted. Returns false, without
// answering, when the shell does not implement that command.
using BuiltinHandler = std::function<bool(CommandCall&& call, const CallSource& source)>;

class AppCore {
 public:
  // `table` must outlive the AppCore; the builder's state and handlers are taken over.
  AppCore(Builder builder, const PermissionTable& table);

  void set_builtin_handler(BuiltinHandler handler);

  // One call from a page. `sink` receives exactly one answer, on this thread or later on another
  // one: (true, JSON text) or (false, error text). Thread-safe as far as the handlers are.
  void invoke(std::string name, InvokeBody body, const CallSource& source,
              Responder::Sink sink) const;

  // Hands one event of the window `window_label` to every window-event handler, in the order
  // they were added. True when a handler vetoed a close request.
  bool window_event(const std::string& window_label, WindowEventKind kind) const;

  const StateHandle& state() const { return state_; }

 private:
  StateHandle state_;
  CommandHandler handler_;
  std::vector<WindowEventHandler> window_event_handlers_;
  BuiltinHandler builtin_handler_;
  const PermissionTable& table_;
};

}  // namespace veldrin_desktop::shell
