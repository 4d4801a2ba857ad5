// The close guard as the shell drives it: through AppCore's window events.

#include "main/close_guard.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "context/permissions.hpp"
#include "main/app_main.hpp"
#include "shell/app_core.hpp"

namespace veldrin_desktop {
namespace {

using shell::WindowEventKind;

// Drives the close guard the way the shell does: window events go into an `AppCore` built from the
// app's builder and permission table. `window_event` returns true when a close is vetoed. The veto
// depends on the busy flag in the shared job state, or on that state's lock being poisoned. This
// list holds event kinds besides `CloseRequested` that must never be vetoed.
constexpr WindowEventKind OTHER_EVENTS[] = {
    WindowEventKind::Destroyed,
    WindowEventKind::Resized,
    WindowEventKind::Moved,
    WindowEventKind::Focused,
    WindowEventKind::ScaleFactorChanged,
    WindowEventKind::ThemeChanged,
    WindowEventKind::DragDrop,
};

class CloseGuard : public ::testing::Test {
 protected:
  // Reaches the `Shared` state owned by `core`, the same state the close guard reads.
  const Shared& shared() { return shell::state_of<Shared>(core.state()); }
  void set_busy(bool busy) { shared().job->lock()->busy = busy; }
  // Defaults to a close request for the window labelled "main".
  bool vetoed(WindowEventKind kind = WindowEventKind::CloseRequested) {
    return core.window_event("main", kind);
  }

  shell::AppCore core{make_builder(), permission_table()};
};

TEST_F(CloseGuard, ClosesWhenNoJobRuns) {
  EXPECT_FALSE(vetoed());
  set_busy(true);
  // Clearing the flag again must bring back normal closing; nothing remembers that a job once ran.
  set_busy(false);  // a job that ended, with success or not
  EXPECT_FALSE(vetoed());
}

TEST_F(CloseGuard, VetoesEveryWindowWhileBusyAndIgnoresOtherEvents) {
  set_busy(true);
  EXPECT_TRUE(vetoed());
  // The veto applies to any window label, not only "main".
  EXPECT_TRUE(core.window_event("another", WindowEventKind::CloseRequested));
  for (auto kind : OTHER_EVENTS)
    EXPECT_FALSE(vetoed(kind));
  // Vetoing does not change the busy flag.
  EXPECT_TRUE(shared().job->lock()->busy);
}

TEST_F(CloseGuard, VetoesForGoodOnceTheLockIsPoisoned) {
  try {
    // The exception is thrown while this lock guard is still held, which leaves the lock poisoned.
    auto job = shared().job->lock();
    throw std::runtime_error("abnormal end while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(vetoed());
  // Asked a second time, the guard still vetoes: the poisoned state does not clear after being
  // seen once.
  EXPECT_TRUE(vetoed());
  for (auto kind : OTHER_EVENTS)
    EXPECT_FALSE(vetoed(kind));
}

}  // namespace
}  // namespace veldrin_desktop
