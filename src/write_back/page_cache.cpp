#include "write_back/page_cache.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

// Older system headers lack its number, which is the same on both architectures.
#if !defined(SYS_cachestat) && (defined(__x86_64__) || defined(__aarch64__))
#define SYS_cachestat 451
#endif

namespace veldrin_desktop::write_back {

namespace {

// The kernel's interface, as its documentation sets it out.
struct CachestatRange {
  std::uint64_t offset = 0;
  // 0: to the end of the file.
  std::uint64_t length = 0;
};
struct Cachestat {
  std::uint64_t cached = 0;
  std::uint64_t dirty = 0;
  std::uint64_t writeback = 0;
  std::uint64_t evicted = 0;
  std::uint64_t recently_evicted = 0;
};

}  // namespace

std::optional<CacheState> read_cache_state(int fd) {
#ifdef SYS_cachestat
  const CachestatRange whole;
  Cachestat pages;
  if (::syscall(SYS_cachestat, fd, &whole, &pages, 0) != 0)
    return std::nullopt;
  static const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return CacheState{pages.cached * page_size, pages.dirty * page_size, pages.writeback * page_size};
#else
  (void)fd;
  errno = ENOSYS;
  return std::nullopt;
#endif
}

WriteBackStarter::WriteBackStarter(int fd) : fd_(fd), thread_([this] { run(); }) {}

WriteBackStarter::~WriteBackStarter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void WriteBackStarter::request(bool drop_clean) {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
    drop_clean_ = drop_clean_ || drop_clean;
  }
  wake_.notify_one();
}

void WriteBackStarter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return requested_ || ending_; });
    if (ending_)
      return;
    const bool drop_clean = drop_clean_;
    requested_ = drop_clean_ = false;
    lock.unlock();
    // Failures show in the script's final flush, which reports them: nothing to do about them
    // here. Dropping starts the write-back as well, and keeps what is dirty or being written.
    if (drop_clean)
      (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    else
      (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    lock.lock();
  }
}

}  // namespace veldrin_desktop::write_back
