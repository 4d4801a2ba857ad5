#pragma once

// The file-open dialog component: no owner window, title or starting folder; picking blocks the
// calling thread until the user has decided.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veldrin_desktop::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// How the running shell shows a dialog; installed once by the shell before its loop runs.
using DialogProvider =
    std::function<std::optional<std::string>(const std::vector<FileFilter>& filters)>;
void set_dialog_provider(DialogProvider provider);

class FileDialog {
 public:
  FileDialog& add_filter(std::string name, std::vector<std::string> extensions);
  // The chosen path as UTF-8 text (invalid sequences replaced), or none when cancelled or when
  // the dialog cannot be shown.
  std::optional<std::string> pick_file() const;

 private:
  std::vector<FileFilter> filters_;
};

}  // namespace veldrin_desktop::shell
