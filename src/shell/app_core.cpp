/*
 * Routes each page call through the permission table to either the built-in handler or the
 * application's command handler, and hands each window event to every window-event handler. Every
 * answer for one call goes through one shared AnswerOnce. A refused permission, the handler's own
 * answer and the shell's not-found reply therefore yield one answer to the page: whichever comes
 * first.
 */
#include "shell/app_core.hpp"

#include <atomic>
#include <memory>

#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop::shell {

namespace {

// Lets the shell answer a call that a handler declined, while guaranteeing the page one answer
// only, whichever side gives it.
class AnswerOnce {
 public:
  explicit AnswerOnce(Responder::Sink sink) : sink_(std::move(sink)) {}
  void answer(bool ok, std::string text) {
    // exchange lets exactly one caller through, even when a handler on another thread answers at
    // the same moment as the shell.
    if (!answered_.exchange(true))
      sink_(ok, std::move(text));
  }

 private:
  Responder::Sink sink_;
  std::atomic<bool> answered_{false};
};

}  // namespace

AppCore::AppCore(Builder builder, const PermissionTable& table)
    : state_(builder.state()),
      handler_(builder.handler()),
      window_event_handlers_(builder.window_event_handlers()),
      table_(table) {}

void AppCore::set_builtin_handler(BuiltinHandler handler) {
  builtin_handler_ = std::move(handler);
}

void AppCore::invoke(std::string name, InvokeBody body, const CallSource& source,
                     Responder::Sink sink) const {
  // The AnswerOnce is shared because the responder may outlive this call when a handler answers
  // later.
  auto once = std::make_shared<AnswerOnce>(std::move(sink));
  auto allowed = check_permission(table_, name, source);
  if (!allowed) {
    once->answer(false, std::move(allowed).error());
    return;
  }
  // The text is built here because call.name is moved into the call below.
  std::string not_found = format_text(texts::ERR_COMMAND_NOT_FOUND, name);
  CommandCall call{
      std::move(name), std::move(body),
      Responder([once](bool ok, std::string text) { once->answer(ok, std::move(text)); }), state_};
  bool taken = false;
  if (is_builtin_command(call.name)) {
    taken = builtin_handler_ && builtin_handler_(std::move(call), source);
  } else {
    taken = handler_ && handler_(std::move(call));
  }
  // A declined call gets the not-found text, unless the handler already answered before declining,
  // in which case this answer is dropped.
  if (!taken)
    once->answer(false, std::move(not_found));
}

bool AppCore::window_event(const std::string& window_label, WindowEventKind kind) const {
  CloseRequest request;
  // Only a close request carries a request that handlers can prevent; every other kind hands them
  // null.
  WindowEvent event{kind, kind == WindowEventKind::CloseRequested ? &request : nullptr};
  Window window{window_label, state_};
  for (const auto& handler : window_event_handlers_)
    handler(window, event);
  return request.prevented();
}

}  // namespace veldrin_desktop::shell
