#pragma once

// File access for images and drives. Every failure is the system error text.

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

// An open file, closed when it goes out of scope. Errors on close are not reported.
class File {
 public:
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static Outcome<File> open_for_reading(const std::string& path);
  // Write only; the path must exist, it is neither created nor truncated, and nothing else about
  // it (locks, mounts) is touched.
  static Outcome<File> open_existing_for_writing(const std::string& path);

  // One plain read at the current position; 0 at the end of the file. Not retried.
  Outcome<std::size_t> read(std::span<std::byte> buffer);
  // Writes every byte at the current position: a partial write is continued, an interrupted one
  // repeated, and a write that takes nothing fails with "failed to write whole buffer".
  Outcome<void> write_all(std::span<const std::byte> bytes);
  // Pushes the file's buffers to the device (fsync).
  Outcome<void> flush();
  void close();

 private:
  explicit File(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace veldrin_desktop
