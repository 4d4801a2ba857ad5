/*
 * Gives tests scratch directories and environment guards. TempDir makes a uniquely named directory
 * with mkdtemp and removes the whole tree when destroyed, ignoring errors, while its writes go
 * through write_file. VariableSet remembers the earlier value and whether one existed, so its
 * destructor either restores it or unsets it. PathFirst uses a VariableSet for PATH.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace veldrin_desktop::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "veldrin-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-ended buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  std::string at = file(name);
  write_file(at, bytes);
  return at;
}

std::string TempDir::write_program(std::string_view name, std::string_view body) const {
  std::string at = write(name, "#!/bin/sh\n" + std::string(body) + "\n");
  std::filesystem::permissions(at, std::filesystem::perms::owner_all);
  return at;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is checked after the write, so a failed open and a failed write both throw.
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty stream, and so an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

VariableSet::VariableSet(const std::string& name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name.c_str());
  was_set_ = old != nullptr;
  old_ = old ? old : "";
  ::setenv(name.c_str(), value.c_str(), 1);
}

VariableSet::~VariableSet() {
  if (was_set_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

PathFirst::PathFirst(const std::filesystem::path& folder) : path_("PATH", path_with(folder)) {}

std::string PathFirst::path_with(const std::filesystem::path& folder) {
  const char* old = std::getenv("PATH");
  // A folder of /tmp/x with PATH set to /usr/bin gives "/tmp/x:/usr/bin"; with no PATH it gives
  // "/tmp/x:".
  return folder.string() + ":" + (old ? old : "");
}

}  // namespace veldrin_desktop::testing
