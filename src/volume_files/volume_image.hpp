#pragma once

// The FAT32 volume that starts at a byte offset of an image named on the command line: a disk, a
// regular file, or /proc/self/fd/N for a descriptor the caller holds. Reads and writes are whole,
// through interrupted and partial calls, and every failure names the image.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/outcome.hpp"
#include "volume_files/volume_bytes.hpp"

namespace veldrin_desktop::volume_files {

// OFFSET as the programs take it: decimal digits alone, that fit 64 bits.
std::optional<std::uint64_t> parse_offset(std::string_view text);

class VolumeImage {
 public:
  enum class Access { read_only, read_write };

  // Opening for writing writes nothing.
  static Outcome<VolumeImage> open(const std::string& path, std::uint64_t offset, Access access);
  VolumeImage(VolumeImage&& other) noexcept;
  VolumeImage& operator=(VolumeImage&& other) noexcept;
  VolumeImage(const VolumeImage&) = delete;
  VolumeImage& operator=(const VolumeImage&) = delete;
  ~VolumeImage();

  // Offsets count from the volume's first byte. The image's own end inside the volume is a fault
  // of its own, named as such.
  Outcome<void> read(std::uint64_t at, std::span<std::byte> into) const;
  // A failure may leave part of the bytes written.
  Outcome<void> write(std::uint64_t at, std::span<const std::byte> bytes) const;

  // Reads as the listing takes them; valid while this object lives where it is.
  ReadAt reader() const;

 private:
  VolumeImage(std::string path, std::uint64_t offset, int descriptor)
      : path_(std::move(path)), offset_(offset), descriptor_(descriptor) {}
  // The image's byte of the volume's byte `at`, when a file can have `length` bytes there.
  Outcome<std::uint64_t> place(std::uint64_t at, std::uint64_t length) const;

  std::string path_;
  std::uint64_t offset_ = 0;
  int descriptor_ = -1;
};

}  // namespace veldrin_desktop::volume_files
