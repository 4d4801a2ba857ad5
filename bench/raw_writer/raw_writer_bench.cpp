// Copies IMAGE onto the existing TARGET (a block device or a file) with the raw writer, as a job
// does. Prints the seconds it took, then the bytes of the image that had not yet reached the
// drive when progress first read 1.0. The messages are drained on a second thread, as the
// supervisor would, and that thread takes the measure the moment the 1.0 arrives.
//
// For a block device the drive's own count of written sectors tells what reached it; for a file,
// the system's dirty and write-back memory grown since the start (other writers on the machine
// add to that figure, never take from it).

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "backend/raw_writer.hpp"
#include "platform/file.hpp"

namespace {

// Sectors of 512 bytes the block device has completed writing, since it appeared.
std::int64_t sectors_written(const std::string& device_stat) {
  std::ifstream in(device_stat);
  std::int64_t field = 0;
  for (int i = 0; i < 7 && in >> field; ++i) {
  }
  return field;  // the seventh field: sectors written
}

// Dirty plus Writeback of /proc/meminfo, in bytes.
std::int64_t unwritten_memory() {
  std::ifstream in("/proc/meminfo");
  std::int64_t total = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string name;
    std::int64_t kib = 0;
    fields >> name >> kib;
    if (name == "Dirty:" || name == "Writeback:")
      total += kib * 1024;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace veldrin_desktop;
  if (argc != 3) {
    std::fprintf(stderr, "usage: raw_writer_bench IMAGE TARGET\n");
    return 2;
  }
  auto metadata = file_metadata(argv[1]);
  if (!metadata) {
    std::fprintf(stderr, "%s\n", metadata.error().c_str());
    return 1;
  }
  const std::int64_t len = static_cast<std::int64_t>(metadata->length);
  struct stat target {};
  if (::stat(argv[2], &target) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  const bool block_device = S_ISBLK(target.st_mode);
  const std::string device_stat = "/sys/dev/block/" + std::to_string(major(target.st_rdev)) + ":" +
                                  std::to_string(minor(target.st_rdev)) + "/stat";
  const std::int64_t sectors_before = block_device ? sectors_written(device_stat) : 0;
  const std::int64_t memory_before = block_device ? 0 : unwritten_memory();

  auto channel = JobChannel::create();
  std::int64_t not_on_drive = -1;
  std::thread supervisor([&, receiver = std::move(channel.receiver)]() mutable {
    while (auto message = receiver.receive()) {
      auto* progress = std::get_if<Progress>(&*message);
      if (progress == nullptr || progress->fraction < 1.0f || not_on_drive >= 0)
        continue;
      not_on_drive = block_device ? len - (sectors_written(device_stat) - sectors_before) * 512
                                  : unwritten_memory() - memory_before;
    }
  });
  const auto start = std::chrono::steady_clock::now();
  Outcome<void> outcome = write_raw_image(argv[1], argv[2], metadata->length, channel.sender);
  const auto end = std::chrono::steady_clock::now();
  { JobSender last = std::move(channel.sender); }
  supervisor.join();
  if (!outcome) {
    std::fprintf(stderr, "%s\n", outcome.error().c_str());
    return 1;
  }
  std::printf("%.6f %lld\n", std::chrono::duration<double>(end - start).count(),
              static_cast<long long>(not_on_drive < 0 ? 0 : not_on_drive));
  return 0;
}
