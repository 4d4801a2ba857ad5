#pragma once

// A loop device over a file: a real block device for tests, where this machine allows one (root,
// a loop driver, device nodes). It detaches itself as soon as it is closed, even when the test
// process dies, so nothing stays attached.

#include <filesystem>
#include <memory>
#include <string>

namespace veldrin_desktop::testing {

class LoopDevice {
 public:
  // Null when no loop device can be set up here.
  static std::unique_ptr<LoopDevice> attach(const std::filesystem::path& backing);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }

 private:
  LoopDevice(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
  std::string path_;
  int descriptor_;
};

}  // namespace veldrin_desktop::testing
