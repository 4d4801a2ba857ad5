// AppCore between a page and the handlers: the permission check first, then the program's
// handler or the shell's built-ins, one answer per call; window events to every handler in turn.

#include "shell/app_core.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/permissions.hpp"

namespace veldrin_desktop::shell {
namespace {

// One answer the core gives through the invoke callback: its ok flag and its text.
struct Answer {
  bool ok;
  std::string text;
  bool operator==(const Answer&) const = default;
};

// The default caller is a local page with "main" in both name fields; the built-in hook below sees
// "main" as its window_label.
const CallSource LOCAL_MAIN{PageOrigin::Local, "main", "main"};

class AppCoreTest : public ::testing::Test {
 protected:
  // The fixture manages 41 as state. The handler records every call name it gets; "echo" answers
  // with the body as compact JSON and "state" answers the state plus one. "answers_then_declines"
  // rejects and still returns false, and any other name returns false, meaning not handled.
  AppCoreTest() {
    builder.manage(41);
    builder.invoke_handler([this](CommandCall&& call) {
      handled.push_back(call.name);
      if (call.name == "echo") {
        std::move(call.responder).resolve(std::get<Json>(call.body).dump());
        return true;
      }
      if (call.name == "state") {
        std::move(call.responder).resolve(std::to_string(state_of<int>(call.state) + 1));
        return true;
      }
      if (call.name == "answers_then_declines") {
        std::move(call.responder).reject("answered");
        return false;
      }
      return false;
    });
  }

  // Gathers every answer given before invoke returns, so each expected one-element vector also
  // proves that no second answer was sent and none was missing.
  std::vector<Answer> invoke(AppCore& core, std::string name,
                             const CallSource& source = LOCAL_MAIN) {
    std::vector<Answer> got;
    core.invoke(std::move(name), Json{{"k", 1}}, source, [&](bool ok, std::string text) {
      got.push_back({ok, std::move(text)});
    });
    return got;
  }

  Builder builder;
  std::vector<std::string> handled;
};

// A handler that returns false yields "Command X not found", unless it has already answered:
// "answers_then_declines" gets only its own rejection.
TEST_F(AppCoreTest, ProgramCommandsReachTheHandlerWithTheirArgumentsAndState) {
  AppCore core(builder, permission_table());
  EXPECT_EQ(invoke(core, "echo"), (std::vector<Answer>{{true, R"({"k":1})"}}));
  EXPECT_EQ(invoke(core, "state"), (std::vector<Answer>{{true, "42"}}));
  EXPECT_EQ(invoke(core, "unknown"), (std::vector<Answer>{{false, "Command unknown not found"}}));
  EXPECT_EQ(invoke(core, "answers_then_declines"), (std::vector<Answer>{{false, "answered"}}));
  EXPECT_EQ(handled,
            (std::vector<std::string>{"echo", "state", "unknown", "answers_then_declines"}));
}

// A remote page, a window other than main asking for a window built-in, and plugin:app|exit are
// all refused by the permission table before any handler runs, so neither the program handler nor
// the built-in hook is called.
TEST_F(AppCoreTest, RefusedCallsReachNoHandler) {
  AppCore core(builder, permission_table());
  int builtins = 0;
  core.set_builtin_handler([&](CommandCall&&, const CallSource&) { return ++builtins, false; });
  const CallSource remote{PageOrigin::Remote, "main", "main"};
  const CallSource other_window{PageOrigin::Local, "other", "other"};
  EXPECT_EQ(invoke(core, "echo", remote),
            (std::vector<Answer>{{false, "Command echo not allowed by ACL"}}));
  EXPECT_EQ(invoke(core, "plugin:window|title", other_window),
            (std::vector<Answer>{{false, "Command plugin:window|title not allowed by ACL"}}));
  EXPECT_EQ(invoke(core, "plugin:app|exit"),
            (std::vector<Answer>{{false, "Command plugin:app|exit not allowed by ACL"}}));
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(builtins, 0);
}

// Names starting with "plugin:" go only to the shell's hook and never to the program handler. With
// no hook set, or when the hook returns false, the answer is "not found".
TEST_F(AppCoreTest, GrantedBuiltInsGoToTheShellsHookNeverToTheProgram) {
  AppCore core(builder, permission_table());
  // Without a hook, a granted built-in is not found.
  EXPECT_EQ(invoke(core, "plugin:window|title"),
            (std::vector<Answer>{{false, "Command plugin:window|title not found"}}));
  std::vector<std::string> seen;
  core.set_builtin_handler([&](CommandCall&& call, const CallSource& source) {
    seen.push_back(call.name + "@" + source.window_label);
    if (call.name != "plugin:window|title")
      return false;
    std::move(call.responder).resolve(R"("Veldrin")");
    return true;
  });
  EXPECT_EQ(invoke(core, "plugin:window|title"), (std::vector<Answer>{{true, R"("Veldrin")"}}));
  EXPECT_EQ(invoke(core, "plugin:window|theme"),
            (std::vector<Answer>{{false, "Command plugin:window|theme not found"}}));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"plugin:window|title@main", "plugin:window|theme@main"}));
  EXPECT_TRUE(handled.empty());
}

// Every handler sees every event in the order it was registered. window_event returns true only
// when a handler called prevent_close on a CloseRequested event, and close_request is set only for
// that kind. Each window's state is the managed 41.
TEST_F(AppCoreTest, WindowEventsReachEveryHandlerInOrder) {
  std::vector<std::string> seen;
  builder.on_window_event([&](const Window& window, const WindowEvent& event) {
    seen.push_back("first " + window.label);
    if (event.kind == WindowEventKind::CloseRequested && window.label == "keep") {
      event.close_request->prevent_close();
    }
  });
  builder.on_window_event([&](const Window& window, const WindowEvent& event) {
    seen.push_back("second " + std::to_string(state_of<int>(window.state)));
    EXPECT_EQ(event.close_request != nullptr, event.kind == WindowEventKind::CloseRequested);
  });
  AppCore core(builder, permission_table());
  EXPECT_FALSE(core.window_event("main", WindowEventKind::CloseRequested));
  EXPECT_TRUE(core.window_event("keep", WindowEventKind::CloseRequested));
  EXPECT_FALSE(core.window_event("keep", WindowEventKind::Resized));
  EXPECT_EQ(seen, (std::vector<std::string>{"first main", "second 41", "first keep", "second 41",
                                            "first keep", "second 41"}));
}

}  // namespace
}  // namespace veldrin_desktop::shell
