#include "write_back/writers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "platform/text.hpp"
#include "write_back/descriptor.hpp"
#include "write_back/proc_text.hpp"

namespace veldrin_desktop::write_back {

namespace {

struct CloseFolder {
  void operator()(DIR* folder) const { ::closedir(folder); }
};
using Folder = std::unique_ptr<DIR, CloseFolder>;

// A small file of /proc whole; none when it is gone (its process ended) or unreadable.
std::optional<std::string> read_proc_file(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid())
    return std::nullopt;
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0)
      return std::nullopt;
    if (got == 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The numbers named by a folder's entries (processes in /proc, descriptors in /proc/PID/fd).
std::vector<pid_t> numbered_entries(const std::string& path) {
  std::vector<pid_t> numbers;
  const Folder folder(::opendir(path.c_str()));
  if (!folder)
    return numbers;
  while (const dirent* entry = ::readdir(folder.get())) {
    const auto number = parse_u32_decimal(entry->d_name);
    if (number && *number > 0 && *number <= INT32_MAX)
      numbers.push_back(static_cast<pid_t>(*number));
  }
  return numbers;
}

// Asked of the kernel rather than read from /proc/PID/stat, which costs a hundred times more: the
// search runs while the writers fill memory, across every process of the machine.
bool in_group(pid_t pid, pid_t group) {
  return ::getpgid(pid) == group;
}

}  // namespace

bool holds_for_writing(pid_t pid, const FileIdentity& target) {
  const std::string process = "/proc/" + std::to_string(pid);
  for (const pid_t descriptor : numbered_entries(process + "/fd")) {
    const std::string name = std::to_string(descriptor);
    struct stat status {};
    if (::stat((process + "/fd/" + name).c_str(), &status) != 0 || !is_same_file(target, status))
      continue;
    const auto fdinfo = read_proc_file(process + "/fdinfo/" + name);
    const auto flags = fdinfo ? fdinfo_flags(*fdinfo) : std::nullopt;
    if (flags && flags_allow_writing(*flags))
      return true;
  }
  return false;
}

std::vector<ProcessHandle> find_writers(const FileIdentity& target, pid_t group,
                                        std::span<const pid_t> left_out) {
  std::vector<ProcessHandle> writers;
  for (const pid_t pid : numbered_entries("/proc")) {
    if (std::find(left_out.begin(), left_out.end(), pid) != left_out.end() || !in_group(pid, group))
      continue;
    ProcessHandle handle(pid);
    // Checked after the handle is open: a number given meanwhile to another process is checked as
    // that process, and a signal through the handle then goes nowhere.
    if (handle.valid() && in_group(pid, group) && holds_for_writing(pid, target))
      writers.push_back(std::move(handle));
  }
  return writers;
}

}  // namespace veldrin_desktop::write_back
