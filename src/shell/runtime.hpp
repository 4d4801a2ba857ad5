#pragma once

// The async run time: detached tasks, and a pool for blocking work whose result can be awaited.

#include <functional>
#include <optional>
#include <string>

namespace veldrin_desktop::shell::runtime {

// Runs `task` detached; the run time is created on first use. When no thread can be started for
// it, the task runs on the calling thread before spawn returns, and any blocking work it asks
// for counts as cancelled.
void spawn(std::function<void()> task);

// Runs `work` on the blocking pool and waits for it. None when the work ended abnormally or was
// cancelled (never started, for want of a thread).
std::optional<std::optional<std::string>> run_blocking(
    std::function<std::optional<std::string>()> work);

}  // namespace veldrin_desktop::shell::runtime
