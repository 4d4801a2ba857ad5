/*
 * Vetoes closing a window while the shared job status says a job is busy, or while its lock is
 * poisoned.
 */
#include "main/close_guard.hpp"

#include "backend/job_status.hpp"

namespace veldrin_desktop {

void on_close_requested(const shell::Window& window, const shell::WindowEvent& event) {
  // Other event kinds, and close requests with no handle to prevent, are ignored.
  if (event.kind != shell::WindowEventKind::CloseRequested || event.close_request == nullptr) {
    return;
  }
  const Shared& shared = shell::state_of<Shared>(window.state);
  bool veto = false;
  {
    // The lock is held only to read the flags; the veto is issued after it is released.
    auto guard = shared.job->lock();
    veto = guard.poisoned() || guard->busy;
  }
  if (veto)
    event.close_request->prevent_close();
}

}  // namespace veldrin_desktop
