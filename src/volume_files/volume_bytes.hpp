#pragma once

// The volume's bytes as the listing reads them: through the caller's read function, in aligned
// blocks kept in a small cache, so that a long cluster chain or a large folder costs a few reads
// rather than one per cluster.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/outcome.hpp"

namespace veldrin_desktop::volume_files {

// Fills `into` with the volume's bytes from `offset` on (counted from the volume's first byte):
// all of them, or a failure text that names the image. The listing never asks for a byte at or
// past the volume's end as its boot sector gives it.
using ReadAt = std::function<Outcome<void>(std::uint64_t offset, std::span<std::byte> into)>;

class VolumeBytes {
 public:
  static constexpr std::size_t kBlockBytes = 64 << 10;

  // `read` must outlive this object.
  VolumeBytes(const ReadAt& read, std::uint64_t volume_bytes);

  // The `length` bytes at `offset`, which must lie inside one aligned block of kBlockBytes. Valid
  // until the next call.
  Outcome<const std::byte*> at(std::uint64_t offset, std::size_t length);

 private:
  struct Block {
    std::uint64_t start = UINT64_MAX;
    std::uint64_t last_use = 0;
    std::vector<std::byte> bytes;
  };

  const ReadAt& read_;
  std::uint64_t volume_bytes_;
  // The FAT and a folder or two are read at once, each mostly in order: a few blocks suffice.
  std::array<Block, 8> blocks_;
  std::uint64_t uses_ = 0;
};

}  // namespace veldrin_desktop::volume_files
