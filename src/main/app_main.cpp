/*
 * Makes the shell builder, then builds the application context on its own larger-stack thread and
 * joins it before running the shell with the result. A failed spawn, an abnormal or empty thread
 * result, or a failed run ends the process through fatal_exit.
 */
#include "main/app_main.hpp"

#include <utility>

#include "context/app_context.hpp"
#include "platform/thread.hpp"
#include "shell/fatal.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

int app_main() {
  shell::Builder builder = make_builder();

  EmbeddedAssets assets = make_embedded_assets();
  // The lambda owns the moved assets, and the thread owns the lambda.
  auto started = spawn_thread(
      ThreadOptions{CONTEXT_THREAD_STACK_SIZE, "veldrin-context"},
      [assets = std::move(assets)]() mutable { return context_thread_body(std::move(assets)); });
  if (!started)
    shell::fatal_exit(format_text("{}: {}", texts::FATAL_CONTEXT_THREAD, started.error()));
  auto built = std::move(started).value().join();
  if (!built.ended_normally() || !built.value)
    shell::fatal_exit(texts::FATAL_CONTEXT_FAILED);

  auto ran = shell::run(std::move(builder), std::move(*built.value));
  if (!ran)
    shell::fatal_exit(format_text("{}: {}", texts::FATAL_RUN, ran.error()));
  return 0;
}

}  // namespace veldrin_desktop
