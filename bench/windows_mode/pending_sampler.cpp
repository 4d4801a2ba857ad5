// pending_sampler DEVICE: every 100 ms until SIGTERM or SIGINT, prints one line of four numbers:
// the seconds since it started; Dirty plus Writeback of /proc/meminfo, in bytes (the whole
// machine's, temporary files included); the bytes of DEVICE's own page cache that wait for the
// drive (dirty or under write-back); and the sectors the drive has written so far, from
// /sys/block/NAME/stat. The first line comes before the job starts: it is the baseline.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "write_back/page_cache.hpp"

namespace {

volatile std::sig_atomic_t ending = 0;

void end_sampling(int) {
  ending = 1;
}

// Dirty and Writeback are given in kB.
std::uint64_t meminfo_pending() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  std::uint64_t total = 0;
  std::string unit;
  while (meminfo >> key >> value) {
    if (key == "Dirty:" || key == "Writeback:")
      total += value * 1024;
    std::getline(meminfo, unit);
  }
  return total;
}

std::uint64_t device_pending(int fd) {
  const auto state = veldrin_desktop::write_back::read_cache_state(fd);
  return state ? state->pending() : 0;
}

// The seventh field of the block layer's statistics.
std::uint64_t sectors_written(const std::string& stat_path) {
  std::ifstream stat(stat_path);
  std::uint64_t field = 0;
  for (int i = 0; i < 7 && stat >> field; ++i) {
  }
  return field;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pending_sampler DEVICE\n");
    return 2;
  }
  const std::string device = argv[1];
  const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", device.c_str(), std::strerror(errno));
    return 1;
  }
  const std::string stat_path = "/sys/block/" + device.substr(device.rfind('/') + 1) + "/stat";
  std::signal(SIGTERM, end_sampling);
  std::signal(SIGINT, end_sampling);
  const auto start = std::chrono::steady_clock::now();
  auto next = start;
  while (ending == 0) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %llu %llu %llu\n", seconds,
                static_cast<unsigned long long>(meminfo_pending()),
                static_cast<unsigned long long>(device_pending(fd)),
                static_cast<unsigned long long>(sectors_written(stat_path)));
    std::fflush(stdout);
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }
  ::close(fd);
  return 0;
}
