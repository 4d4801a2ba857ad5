// Runs one job (raw or windows) of IMAGE onto the existing file or block device TARGET, as the
// worker does, and prints the seconds it took. The disk query must list TARGET with MODEL and its
// size.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "backend/raw_writer.hpp"
#include "platform/file.hpp"

namespace {

// A block device's node says nothing of its size; the device itself does. 0 when it cannot tell.
std::uint64_t block_device_size(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  std::uint64_t size = 0;
  if (::ioctl(fd, BLKGETSIZE64, &size) != 0)
    size = 0;
  ::close(fd);
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace veldrin_desktop;
  if (argc != 5) {
    std::fprintf(stderr, "usage: windows_mode_bench raw|windows IMAGE TARGET MODEL\n");
    return 2;
  }
  const JobMode mode = std::string(argv[1]) == "windows" ? JobMode::Windows : JobMode::Raw;
  auto target = file_metadata(argv[3]);
  if (!target) {
    std::fprintf(stderr, "%s\n", target.error().c_str());
    return 1;
  }
  const std::uint64_t size = target->is_regular_file ? target->length : block_device_size(argv[3]);
  auto channel = JobChannel::create();
  std::thread supervisor([receiver = std::move(channel.receiver)]() mutable {
    while (receiver.receive()) {
    }
  });
  const auto start = std::chrono::steady_clock::now();
  Outcome<void> outcome =
      run_job(argv[2], Device{argv[3], argv[4], size, false}, mode, channel.sender);
  const auto end = std::chrono::steady_clock::now();
  { JobSender last = std::move(channel.sender); }
  supervisor.join();
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  return 0;
}
