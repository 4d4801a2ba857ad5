#pragma once

// A fresh directory under the system's temporary folder, removed with everything in it; files and
// small shell programs written into it; a guard that puts a folder first on PATH.

#include <filesystem>
#include <string>
#include <string_view>

namespace veldrin_desktop::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  // Writes `bytes` to the file `name` in the directory; its full path.
  std::string write(std::string_view name, std::string_view bytes) const;
  // An executable shell script named `name` that runs `body`; its full path.
  std::string write_program(std::string_view name, std::string_view body) const;

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file, byte for byte; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Sets an environment variable for the life of the guard; then it is as it was, unset included.
class VariableSet {
 public:
  VariableSet(const std::string& name, const std::string& value);
  ~VariableSet();
  VariableSet(const VariableSet&) = delete;
  VariableSet& operator=(const VariableSet&) = delete;

  // The value before the guard, empty when there was none.
  const std::string& old_value() const { return old_; }

 private:
  std::string name_;
  std::string old_;
  bool was_set_ = false;
};

// Puts a folder first on PATH for the life of the guard.
class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& folder);

 private:
  static std::string path_with(const std::filesystem::path& folder);
  VariableSet path_;
};

}  // namespace veldrin_desktop::testing
