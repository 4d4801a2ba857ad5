#pragma once

// The async run time: detached tasks, and a pool for blocking work whose result can be awaited.

#include <functional>
#include <optional>
#include <string>

namespace veldrin_desktop::shell::runtime {

// Runs `task` detached; the run time is created on first use.
void spawn(std::function<void()> task);

// Runs `work` on the blocking pool and waits for it. None when the work ended abnormally or was
// cancelled.
std::optional<std::optional<std::string>> run_blocking(
    std::function<std::optional<std::string>()> work);

}  // namespace veldrin_desktop::shell::runtime
