#pragma once

// Test helpers: a private temporary folder, files in it, fake programs first on PATH.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace veldrin_desktop::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veldrin-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  std::string write(std::string_view name, std::string_view bytes) const {
    const std::string at = file(name);
    std::ofstream(at, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
    return at;
  }

  // A shell script named `name` that runs `body`.
  std::string write_program(std::string_view name, std::string_view body) const {
    const std::string at = write(name, "#!/bin/sh\n" + std::string(body) + "\n");
    std::filesystem::permissions(at, std::filesystem::perms::owner_all);
    return at;
  }

 private:
  std::filesystem::path path_;
};

// Puts a folder first on PATH for the life of the guard.
class PathFirst {
 public:
  explicit PathFirst(const std::filesystem::path& folder) {
    const char* old = std::getenv("PATH");
    old_ = old ? old : "";
    ::setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }
  PathFirst(const PathFirst&) = delete;
  PathFirst& operator=(const PathFirst&) = delete;

 private:
  std::string old_;
};

}  // namespace veldrin_desktop::testing
