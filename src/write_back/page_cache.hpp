#pragma once

// What of a file's page cache waits for the drive, read with the cachestat system call (Linux 6.5
// and later); write-back started without waiting for it, and what is on the drive let go.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace veldrin_desktop::write_back {

// In bytes.
struct CacheState {
  std::uint64_t cached = 0;
  std::uint64_t dirty = 0;
  std::uint64_t writeback = 0;
  // Written and not yet on the drive.
  std::uint64_t pending() const { return dirty + writeback; }
  // On the drive and still in memory.
  std::uint64_t clean() const { return cached > pending() ? cached - pending() : 0; }
};

// None where the kernel cannot tell (no cachestat before Linux 6.5), the errno then set.
std::optional<CacheState> read_cache_state(int fd);

// Starts the write-back of whatever is dirty in the file when asked, on a thread of its own: the
// request can wait for the drive's queue, and the writers must still be stopped meanwhile.
class WriteBackStarter {
 public:
  explicit WriteBackStarter(int fd);
  ~WriteBackStarter();
  WriteBackStarter(const WriteBackStarter&) = delete;
  WriteBackStarter& operator=(const WriteBackStarter&) = delete;

  // Never waits; requests made while one runs make one more. With `drop_clean`, what is on the
  // drive leaves memory as well: a reading costs time for every page cached, and the pages a
  // volume's copy leaves behind would make each one cost milliseconds after a few GiB.
  void request(bool drop_clean);

 private:
  void run();

  int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool drop_clean_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace veldrin_desktop::write_back
