/*
 * Owns one file descriptor and closes it on destruction; -1 stands for none.
 */
#pragma once

// An open file descriptor, closed with its owner.

#include <unistd.h>

#include <utility>

namespace veldrin_desktop::write_back {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    // Swapping gives `other` this object's old descriptor, closed when `other` is destroyed.
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace veldrin_desktop::write_back
