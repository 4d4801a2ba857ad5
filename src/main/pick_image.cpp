#include "main/pick_image.hpp"

#include <memory>

#include "platform/json_writer.hpp"
#include "shell/file_dialog.hpp"
#include "shell/runtime.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

std::optional<std::string> show_image_dialog() {
  shell::FileDialog dialog;
  dialog.add_filter(std::string(texts::DIALOG_FILTER_DISK_IMAGES), {"iso", "img"});
  return dialog.pick_file();
}

std::string pick_image_answer(const std::optional<std::string>& path) {
  std::string out;
  if (path) {
    json_writer::append_string(out, *path);
  } else {
    json_writer::append_null(out);
  }
  return out;
}

void pick_image(shell::Responder responder) {
  // The run time's tasks are copyable functions; the responder is not.
  auto held = std::make_shared<shell::Responder>(std::move(responder));
  shell::runtime::spawn([held] {
    auto awaited = shell::runtime::run_blocking(show_image_dialog);
    // A dialog work that ended abnormally counts as nothing chosen; the page keeps its choice.
    std::optional<std::string> path = awaited ? std::move(*awaited) : std::nullopt;
    std::move(*held).resolve(pick_image_answer(path));
  });
}

}  // namespace veldrin_desktop
