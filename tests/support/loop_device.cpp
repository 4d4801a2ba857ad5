/*
 * Binds a file to a free loop device found through /dev/loop-control, with the autoclear flag set
 * so the kernel detaches the device when its last descriptor closes. The LoopDevice keeps that one
 * descriptor, and Descriptor closes every other descriptor when its scope ends.
 */
#include "support/loop_device.hpp"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace veldrin_desktop::testing {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Binds `loop` to `backing`, detaching when its last opener closes it.
bool bind(int loop, int backing) {
  loop_config config{};
  config.fd = static_cast<std::uint32_t>(backing);
  config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
  // LOOP_CONFIGURE binds the file and sets the flags in one call.
  if (::ioctl(loop, LOOP_CONFIGURE, &config) == 0)
    return true;
  // Only these two errors mean the call itself is not known; any other error, such as EBUSY, goes
  // back to attach with errno kept.
  if (errno != EINVAL && errno != ENOTTY)
    return false;
  // Kernels before 5.8 take it in two steps.
  if (::ioctl(loop, LOOP_SET_FD, backing) != 0)
    return false;
  loop_info64 info{};
  info.lo_flags = LO_FLAGS_AUTOCLEAR;
  if (::ioctl(loop, LOOP_SET_STATUS64, &info) == 0)
    return true;
  ::ioctl(loop, LOOP_CLR_FD, 0);
  return false;
}

}  // namespace

std::unique_ptr<LoopDevice> LoopDevice::attach(const std::filesystem::path& backing) {
  Descriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  Descriptor file(::open(backing.c_str(), O_RDWR | O_CLOEXEC));
  if (control.get() < 0 || file.get() < 0)
    return nullptr;
  // Other processes may take the free device first; then ask again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (number < 0)
      return nullptr;
    std::string path = "/dev/loop" + std::to_string(number);
    Descriptor loop(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (loop.get() < 0)
      return nullptr;
    if (bind(loop.get(), file.get()))
      return std::unique_ptr<LoopDevice>(new LoopDevice(std::move(path), loop.release()));
    // EBUSY means another process took this device after LOOP_CTL_GET_FREE, so a fresh number is
    // asked for, up to 20 times.
    if (errno != EBUSY)
      return nullptr;
  }
  return nullptr;
}

LoopDevice::~LoopDevice() {
  ::close(descriptor_);  // the last close detaches it
}

}  // namespace veldrin_desktop::testing
