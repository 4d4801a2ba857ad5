/*
 * Treats paths purely as text split at '/'. Only current_directory asks the system.
 */
#include "platform/path.hpp"

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <memory>

#include "platform/system_error.hpp"

namespace veldrin_desktop {

bool path_is_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// An absolute rest replaces base; otherwise a '/' goes between them only if base lacks one. For
// example, "a" and "b" give "a/b", and "a/" and "b" give "a/b" too.
std::string path_join(std::string_view base, std::string_view rest) {
  if (path_is_absolute(rest))
    return std::string(rest);
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/')
    joined.push_back('/');
  joined.append(rest);
  return joined;
}

Outcome<std::string> current_directory() {
  std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
  if (!cwd)
    return fail(last_system_error_text());
  return std::string(cwd.get());
}

std::optional<std::string_view> path_extension(std::string_view path) {
  // Trailing slashes are dropped but a lone "/" is kept. So "a.tar.gz/" gives "gz", while
  // ".bashrc", ".", ".." and names with no dot give none.
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace veldrin_desktop
