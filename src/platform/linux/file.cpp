#include "platform/file.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <thread>

#include "platform/system_error.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {

namespace {

// The system would read such a path only up to its NUL, which names another file.
bool holds_nul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

FileMetadata metadata_of(const struct stat& info) {
  FileMetadata metadata;
  metadata.is_regular_file = S_ISREG(info.st_mode);
  metadata.is_directory = S_ISDIR(info.st_mode);
  metadata.length = static_cast<std::uint64_t>(info.st_size);
  return metadata;
}

// Opens without waiting on a FIFO's other end, then lets the descriptor block again as plain
// reads and writes expect. A terminal never becomes our controlling one.
Outcome<int> open_at_once(const std::string& path, int flags) {
  if (holds_nul(path))
    return fail(system_error_text(ENOENT));
  const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0)
    return fail(last_system_error_text());
  const int status = ::fcntl(descriptor, F_GETFL);
  if (status < 0 || ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) < 0) {
    const std::string error = last_system_error_text();
    ::close(descriptor);
    return fail(error);
  }
  return descriptor;
}

}  // namespace

Outcome<FileMetadata> file_metadata(const std::string& path) {
  if (holds_nul(path))
    return fail(system_error_text(ENOENT));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return fail(last_system_error_text());
  return metadata_of(info);
}

Outcome<void> check_may_write(const std::string& path) {
  if (holds_nul(path))
    return fail(system_error_text(ENOENT));
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
    return fail(last_system_error_text());
  // The node's rights say nothing of a drive whose write protection is on. A node that cannot
  // be opened even for reading is for whoever opens it next to report.
  auto opened = open_at_once(path, O_RDONLY);
  if (!opened)
    return {};
  struct stat info {};
  int read_only = 0;
  const bool is_read_only_device = ::fstat(*opened, &info) == 0 && S_ISBLK(info.st_mode) &&
                                   ::ioctl(*opened, BLKROGET, &read_only) == 0 && read_only != 0;
  ::close(*opened);
  if (is_read_only_device)
    return fail(system_error_text(EROFS));
  return {};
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

Outcome<std::size_t> read_at(int descriptor, std::uint64_t at, std::span<std::byte> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got =
        ::pread(descriptor, into.data() + done, into.size() - done, static_cast<off_t>(at + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return fail(last_system_error_text());
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

namespace {

// Every byte through `put`, which writes from a count of bytes already written and gives what the
// system call gave.
template <typename Put>
Outcome<void> put_all(std::span<const std::byte> bytes, Put put) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = put(bytes.subspan(done), done);
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return fail(last_system_error_text());
    if (count == 0)
      return fail(texts::ERR_WRITE_ZERO);
    done += static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace

Outcome<void> write_at(int descriptor, std::uint64_t at, std::span<const std::byte> bytes) {
  return put_all(bytes, [&](std::span<const std::byte> rest, std::size_t done) {
    return ::pwrite(descriptor, rest.data(), rest.size(), static_cast<off_t>(at + done));
  });
}

Outcome<void> write_all(int descriptor, std::span<const std::byte> bytes) {
  return put_all(bytes, [&](std::span<const std::byte> rest, std::size_t) {
    return ::write(descriptor, rest.data(), rest.size());
  });
}

Outcome<File> File::open_for_reading(const std::string& path) {
  auto descriptor = open_at_once(path, O_RDONLY);
  if (!descriptor)
    return fail(std::move(descriptor).error());
  return File(*descriptor);
}

Outcome<File> File::open_existing_for_writing(const std::string& path) {
  // Without O_CREAT, Linux reads O_EXCL as an exclusive claim on a block device (the claim a
  // mount holds too) and ignores it for every other kind of file.
  return open_drive(path, O_WRONLY | O_EXCL);
}

Outcome<File> File::lock_for_writing(const std::string& path, std::chrono::milliseconds patience) {
  auto file = open_drive(path, O_WRONLY);
  if (!file)
    return file;
  constexpr auto pause = std::chrono::milliseconds(20);
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (::flock(file->descriptor_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR)
      continue;
    if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up)
      return fail(system_error_text(error));
    std::this_thread::sleep_for(pause);
  }
  return file;
}

Outcome<File> File::open_drive(const std::string& path, int flags) {
  auto descriptor = open_at_once(path, flags);
  if (!descriptor)
    return fail(std::move(descriptor).error());
  File file(*descriptor);
  struct stat info {};
  if (::fstat(file.descriptor_, &info) != 0)
    return fail(last_system_error_text());
  if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode))
    return fail(system_error_text(ENOTBLK));
  return file;
}

Outcome<FileMetadata> File::metadata() const {
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0)
    return fail(last_system_error_text());
  return metadata_of(info);
}

Outcome<std::size_t> File::read(std::span<std::byte> buffer) {
  const ssize_t got = ::read(descriptor_, buffer.data(), buffer.size());
  if (got < 0)
    return fail(last_system_error_text());
  return static_cast<std::size_t>(got);
}

Outcome<void> File::write_all(std::span<const std::byte> bytes) {
  return veldrin_desktop::write_all(descriptor_, bytes);
}

Outcome<void> File::start_write_back(std::uint64_t offset, std::uint64_t length) {
  if (::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                        SYNC_FILE_RANGE_WRITE) != 0) {
    return fail(last_system_error_text());
  }
  return {};
}

Outcome<void> File::wait_written_back(std::uint64_t offset, std::uint64_t length) {
  // Starting the write as well covers pages dirtied again after their write-back began.
  const unsigned int flags =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length),
                        flags) != 0) {
    return fail(last_system_error_text());
  }
  return {};
}

Outcome<void> File::flush() {
  if (::fsync(descriptor_) != 0)
    return fail(last_system_error_text());
  return {};
}

}  // namespace veldrin_desktop
