#pragma once

// File access for images and drives. Every failure is the system error text. A path holding a NUL
// byte names no file: it fails as a missing file does, instead of naming the file before the NUL.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

struct FileMetadata {
  bool is_regular_file = false;
  bool is_directory = false;
  std::uint64_t length = 0;
};

// Follows links.
Outcome<FileMetadata> file_metadata(const std::string& path);

// Whether this user may open the path for reading and writing, asked without opening it for
// writing (closing a disk opened so makes udev probe it anew): the system's reason when not, a
// missing path, no permission, or a read-only file system or block device.
Outcome<void> check_may_write(const std::string& path);

// Whole transfers on a descriptor held elsewhere (standard output, an image opened for reading
// and writing): an interrupted call is repeated and a partial one continued.
//
// Reads from byte `at` until `into` is full or the file ends: the count read.
Outcome<std::size_t> read_at(int descriptor, std::uint64_t at, std::span<std::byte> into);
// Writes every byte from byte `at` on; a write that takes nothing fails with "failed to write
// whole buffer".
Outcome<void> write_at(int descriptor, std::uint64_t at, std::span<const std::byte> bytes);
// Writes every byte at the descriptor's position; likewise.
Outcome<void> write_all(int descriptor, std::span<const std::byte> bytes);

// An open file, closed when it goes out of scope. Errors on close are not reported.
class File {
 public:
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opening never waits (a FIFO without a writer opens at once).
  static Outcome<File> open_for_reading(const std::string& path);
  // Write only; the path must exist, it is neither created nor truncated. Opening never waits
  // (a FIFO without a reader fails at once), and only a block device or a regular file is taken:
  // anything else fails with "Block device required". A block device is claimed for this file
  // alone, so a disk that is mounted, or held by another writer, fails with "Device or resource
  // busy". Nothing about it is changed (no unmounting, no locks beyond that claim).
  static Outcome<File> open_existing_for_writing(const std::string& path);
  // Opens the path as `open_existing_for_writing` does but without claiming a block device, and
  // takes the exclusive lock (flock) on it: the lock udev and every job of this program honour on
  // a whole disk or on the file standing in for one. Waits up to `patience` while another holds
  // it, then fails with "Resource temporarily unavailable". The file serves only to hold the
  // lock, until it is closed.
  static Outcome<File> lock_for_writing(const std::string& path,
                                        std::chrono::milliseconds patience);

  // What the open file is now, whatever its path names meanwhile.
  Outcome<FileMetadata> metadata() const;

  // One plain read at the current position; 0 at the end of the file. Not retried.
  Outcome<std::size_t> read(std::span<std::byte> buffer);
  // Writes every byte at the current position: a partial write is continued, an interrupted one
  // repeated, and a write that takes nothing fails with "failed to write whole buffer".
  Outcome<void> write_all(std::span<const std::byte> bytes);
  // Starts writing the given bytes back to the device, without waiting for them.
  Outcome<void> start_write_back(std::uint64_t offset, std::uint64_t length);
  // Waits until the given bytes, already written, have reached the device; an I/O error of their
  // write-back is reported here.
  Outcome<void> wait_written_back(std::uint64_t offset, std::uint64_t length);
  // Pushes the file's buffers to the device (fsync).
  Outcome<void> flush();
  void close();

 private:
  explicit File(int descriptor) : descriptor_(descriptor) {}
  // Opens without waiting and takes only a block device or a regular file.
  static Outcome<File> open_drive(const std::string& path, int flags);
  int descriptor_ = -1;
};

}  // namespace veldrin_desktop
