#pragma once

// What the program needs of a window shell: an application builder with managed state, the
// command handler slot, window-event handlers with a close veto, and the run of the event loop.
// The GTK shell (shell/gtk) and the windowless command host both build on this.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/outcome.hpp"

namespace veldrin_desktop {
struct AppContext;
}

namespace veldrin_desktop::shell {

using Json = nlohmann::json;

// The arguments of a call: a JSON value, or a raw bytes payload.
using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

// Answers one call, exactly once: with a JSON text, or with an error text.
class Responder {
 public:
  using Sink = std::function<void(bool ok, std::string text)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&&) = default;
  Responder& operator=(Responder&&) = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(std::string json_text) && { take()(true, std::move(json_text)); }
  void reject(std::string error_text) && { take()(false, std::move(error_text)); }

 private:
  Sink take() { return std::exchange(sink_, Sink{}); }
  Sink sink_;
};

// Managed state, looked up by type.
class StateRegistry {
 public:
  // False when a value of the same type is already managed.
  template <typename T>
  bool manage(T value) {
    return values_.try_emplace(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)))
        .second;
  }

  template <typename T>
  T* try_get() const {
    auto found = values_.find(std::type_index(typeid(T)));
    return found == values_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

using StateHandle = std::shared_ptr<const StateRegistry>;

// Looks managed state up; its absence is a fault of the program's start-up, so it is fatal.
[[noreturn]] void missing_state(const std::type_info& type);
template <typename T>
T& state_of(const StateHandle& state) {
  if (T* found = state->try_get<T>())
    return *found;
  missing_state(typeid(T));
}

struct CommandCall {
  std::string name;
  InvokeBody body;
  Responder responder;
  StateHandle state;
};

// Takes a call on and returns true, or returns false without answering: the shell then rejects
// the call as not found.
using CommandHandler = std::function<bool(CommandCall&& call)>;

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Resized,
  Moved,
  Focused,
  ScaleFactorChanged,
  ThemeChanged,
  DragDrop,
};

class CloseRequest {
 public:
  void prevent_close() { prevented_ = true; }
  bool prevented() const { return prevented_; }

 private:
  bool prevented_ = false;
};

struct WindowEvent {
  WindowEventKind kind;
  CloseRequest* close_request = nullptr;  // set for CloseRequested only
};

struct Window {
  std::string label;
  StateHandle state;
};

using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;

class Builder {
 public:
  Builder() : state_(std::make_shared<StateRegistry>()) {}

  // A second value of the same type is a fatal error of the shell.
  template <typename T>
  Builder& manage(T value) {
    if (!state_->manage(std::move(value)))
      already_managed(typeid(T));
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
  }
  Builder& on_window_event(WindowEventHandler handler) {
    window_event_handlers_.push_back(std::move(handler));
    return *this;
  }

  const StateHandle state() const { return state_; }
  const CommandHandler& handler() const { return handler_; }
  const std::vector<WindowEventHandler>& window_event_handlers() const {
    return window_event_handlers_;
  }

 private:
  [[noreturn]] static void already_managed(const std::type_info& type);

  std::shared_ptr<StateRegistry> state_;
  CommandHandler handler_ = [](CommandCall&&) { return false; };
  std::vector<WindowEventHandler> window_event_handlers_;
};

// Runs the application's event loop on the calling thread until it ends. Provided by the shell
// implementation that the executable links.
Outcome<void> run(Builder builder, AppContext context);

}  // namespace veldrin_desktop::shell
