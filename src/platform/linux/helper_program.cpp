#include "platform/helper_program.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/environment.hpp"

namespace veldrin_desktop {

namespace {

namespace fs = std::filesystem;

bool is_executable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

bool on_path(std::string_view name) {
  const auto path = environment_variable("PATH");
  if (!path)
    return false;
  std::string_view rest = *path;
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    // An empty entry means the current directory, as the exec family reads it.
    const fs::path folder = entry.empty() ? fs::path(".") : fs::path(entry);
    if (is_executable_file(folder / name))
      return true;
    if (colon == std::string_view::npos)
      return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string locate_helper_program(std::string_view name) {
  if (on_path(name))
    return std::string(name);
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error)
    return std::string(name);
  const fs::path folder = self.parent_path();
  // /proc/self/exe names the program without links, so ".." can be resolved by the text alone.
  const fs::path installed = (folder / VELDRIN_HELPER_FOLDER / name).lexically_normal();
  for (const fs::path& candidate : {folder / name, installed}) {
    if (is_executable_file(candidate))
      return candidate.string();
  }
  return std::string(name);
}

}  // namespace veldrin_desktop
