#include "volume_files/volume_bytes.hpp"

#include <algorithm>
#include <string>

namespace veldrin_desktop::volume_files {

VolumeBytes::VolumeBytes(const ReadAt& read, std::uint64_t volume_bytes)
    : read_(read), volume_bytes_(volume_bytes) {}

Outcome<const std::byte*> VolumeBytes::at(std::uint64_t offset, std::size_t length) {
  const std::uint64_t start = offset / kBlockBytes * kBlockBytes;
  if (offset + length < offset || offset + length > start + kBlockBytes ||
      offset + length > volume_bytes_)
    return fail("the listing asked for bytes " + std::to_string(offset) + " to " +
                std::to_string(offset + length) + ", beyond the volume's " +
                std::to_string(volume_bytes_));
  ++uses_;
  Block* oldest = &blocks_[0];
  for (Block& block : blocks_) {
    if (block.start == start) {
      block.last_use = uses_;
      return block.bytes.data() + (offset - start);
    }
    if (block.last_use < oldest->last_use)
      oldest = &block;
  }
  // The volume's last block is as long as what is left of the volume, so that a volume that is
  // not a whole number of blocks long reads nothing beyond its end.
  oldest->start = UINT64_MAX;
  oldest->bytes.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, volume_bytes_ - start)));
  if (auto read = read_(start, oldest->bytes); !read)
    return fail(std::move(read).error());
  oldest->start = start;
  oldest->last_use = uses_;
  return oldest->bytes.data() + (offset - start);
}

}  // namespace veldrin_desktop::volume_files
