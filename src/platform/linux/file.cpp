#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/system_error.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

Outcome<FileMetadata> file_metadata(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return fail(last_system_error_text());
  FileMetadata metadata;
  metadata.is_regular_file = S_ISREG(info.st_mode);
  metadata.is_directory = S_ISDIR(info.st_mode);
  metadata.length = static_cast<std::uint64_t>(info.st_size);
  return metadata;
}

File::File(File&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

File::~File() {
  close();
}

void File::close() {
  if (descriptor_ >= 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

Outcome<File> File::open_for_reading(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return fail(last_system_error_text());
  return File(descriptor);
}

Outcome<File> File::open_existing_for_writing(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0)
    return fail(last_system_error_text());
  return File(descriptor);
}

Outcome<std::size_t> File::read(std::span<std::byte> buffer) {
  const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
  if (got < 0)
    return fail(last_system_error_text());
  return static_cast<std::size_t>(got);
}

Outcome<void> File::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(descriptor_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR)
        continue;
      return fail(last_system_error_text());
    }
    if (put == 0)
      return fail(texts::ERR_WRITE_ZERO);
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

Outcome<void> File::flush() {
  if (::fsync(descriptor_) != 0)
    return fail(last_system_error_text());
  return {};
}

}  // namespace veldrin_desktop
