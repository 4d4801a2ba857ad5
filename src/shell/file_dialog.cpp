/*
 * Keeps the process-wide dialog provider behind a mutex. A FileDialog collects filters, asks that
 * provider for one path, and turns the answer into UTF-8 text.
 */
#include "shell/file_dialog.hpp"

#include <mutex>

#include "platform/text.hpp"

namespace veldrin_desktop::shell {

namespace {

std::mutex provider_mutex;
DialogProvider& provider_slot() {
  // The slot is allocated once and never destroyed, so calls made during static destruction still
  // find it.
  static DialogProvider* slot = new DialogProvider();
  return *slot;
}

}  // namespace

void set_dialog_provider(DialogProvider provider) {
  std::lock_guard lock(provider_mutex);
  provider_slot() = std::move(provider);
}

FileDialog& FileDialog::add_filter(std::string name, std::vector<std::string> extensions) {
  filters_.push_back(FileFilter{std::move(name), std::move(extensions)});
  return *this;
}

std::optional<std::string> FileDialog::pick_file() const {
  DialogProvider provider;
  {
    std::lock_guard lock(provider_mutex);
    // The provider is copied under the lock and called outside it, so a blocking dialog never
    // holds the mutex while set_dialog_provider replaces the slot.
    provider = provider_slot();
  }
  // Without a running shell there is no dialog to show.
  if (!provider)
    return std::nullopt;
  auto picked = provider(filters_);
  if (!picked)
    return std::nullopt;
  return decode_utf8_lossy(*picked);
}

}  // namespace veldrin_desktop::shell
