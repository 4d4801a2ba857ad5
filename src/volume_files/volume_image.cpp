/*
 * Opens an image at a byte offset and reads or writes the volume inside it through one descriptor,
 * which the object owns, closes on destruction and hands on when moved. Each read or write first
 * maps the volume position through place, then calls read_at or write_at, and words any failure
 * with the image path.
 */
#include "volume_files/volume_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/file.hpp"
#include "platform/system_error.hpp"

namespace veldrin_desktop::volume_files {

// Only decimal digits that fill the whole text pass: "4096" gives 4096, while "", "12a" and
// anything over 2^64-1 give nothing.
std::optional<std::uint64_t> parse_offset(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

Outcome<VolumeImage> VolumeImage::open(const std::string& path, std::uint64_t offset,
                                       Access access) {
  const int flags = access == Access::read_write ? O_RDWR : O_RDONLY;
  // O_CLOEXEC keeps the descriptor out of programs this process execs.
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
  if (descriptor < 0)
    return fail("cannot open " + path + ": " + last_system_error_text());
  return VolumeImage(path, offset, descriptor);
}

VolumeImage::VolumeImage(VolumeImage&& other) noexcept
    : path_(std::move(other.path_)),
      offset_(other.offset_),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

VolumeImage& VolumeImage::operator=(VolumeImage&& other) noexcept {
  // Swapping gives `other` this object's old descriptor, which `other`'s destructor closes.
  std::swap(path_, other.path_);
  std::swap(offset_, other.offset_);
  std::swap(descriptor_, other.descriptor_);
  return *this;
}

VolumeImage::~VolumeImage() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

Outcome<std::uint64_t> VolumeImage::place(std::uint64_t at, std::uint64_t length) const {
  constexpr std::uint64_t kLargest = INT64_MAX;
  // The tests run in this order so that no subtraction wraps, with the limit of a signed 64-bit
  // file offset: offset 1000, at 10 and length 20 map to image bytes 1010 to 1029.
  if (offset_ > kLargest || at > kLargest - offset_ || length > kLargest - offset_ - at)
    return fail("the volume reaches past the largest offset a file can have");
  return offset_ + at;
}

Outcome<void> VolumeImage::read(std::uint64_t at, std::span<std::byte> into) const {
  auto placed = place(at, into.size());
  if (!placed)
    return fail(std::move(placed).error());
  auto count = read_at(descriptor_, *placed, into);
  if (!count)
    return fail("cannot read " + path_ + " at byte " + std::to_string(*placed) + ": " +
                count.error());
  // A short count is the image ending inside the volume: placed at 1000 with 200 bytes read, the
  // message names byte 1200.
  if (*count < into.size())
    return fail(path_ + " ends before byte " + std::to_string(*placed + *count) +
                ", inside the volume");
  return {};
}

Outcome<void> VolumeImage::write(std::uint64_t at, std::span<const std::byte> bytes) const {
  auto placed = place(at, bytes.size());
  if (!placed)
    return fail(std::move(placed).error());
  if (auto written = write_at(descriptor_, *placed, bytes); !written)
    return fail("cannot write " + path_ + " at byte " + std::to_string(*placed) + ": " +
                written.error());
  return {};
}

ReadAt VolumeImage::reader() const {
  // The lambda holds `this`, so once the image is moved or destroyed the function refers to the
  // old object.
  return [this](std::uint64_t at, std::span<std::byte> into) { return read(at, into); };
}

}  // namespace veldrin_desktop::volume_files
