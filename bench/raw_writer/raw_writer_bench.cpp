// Copies IMAGE onto the existing file TARGET with the raw writer, as a job does, and prints the
// seconds it took. The messages are drained on a second thread, as the supervisor would.

#include <chrono>
#include <cstdio>
#include <thread>

#include "backend/raw_writer.hpp"
#include "platform/file.hpp"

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
  auto channel = JobChannel::create();
  std::thread supervisor([receiver = std::move(channel.receiver)]() mutable {
    while (receiver.receive()) {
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
  std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  return 0;
}
