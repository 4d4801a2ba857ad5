#pragma once

// The body of an imaging job: re-checks image and disk, then copies the image byte for byte or
// hands over to the installer maker.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "backend/job_messages.hpp"

namespace veldrin_desktop {

inline constexpr std::size_t COPY_BUFFER_SIZE = 1024 * 1024;

// How long a job waits for the disk's lock: udev holds it for a moment while it probes a disk.
inline constexpr std::chrono::milliseconds DISK_LOCK_PATIENCE{2000};

// At most this much of the image is written but not yet on the drive when a chunk's progress is
// sent, so that progress tells what the drive holds, not what sits in memory. Deep enough that
// the drive always has work queued, so the copy is as fast as one that flushes only at its end.
inline constexpr std::uint64_t WRITE_BACK_WINDOW = 32 * 1024 * 1024;

// Page-aligned: the kernel copies into and out of an aligned buffer far faster (a malloc'd 1 MiB
// block sits 16 bytes past a page boundary and costs a third of the throughput).
inline constexpr std::size_t COPY_BUFFER_ALIGNMENT = 4096;
struct CopyBufferDelete {
  void operator()(std::byte* bytes) const;
};
using CopyBuffer = std::unique_ptr<std::byte[], CopyBufferDelete>;

Outcome<void> run_job(std::string image, Device device, JobMode mode, JobSender sender);

// Copies the image onto the drive, never more than `len` bytes: the length that was checked
// against the drive's size. The opened image must still be that long.
Outcome<void> write_raw_image(const std::string& image, const std::string& device_path,
                              std::uint64_t len, const JobSender& sender);

CopyBuffer new_copy_buffer();

// The texts of a failed step, each from the system error text of its cause.
std::string format_open_image_error(std::string system_error);
std::string format_read_error(std::string system_error);
std::string format_write_error(std::uint64_t written, std::string system_error);
std::string format_flush_error(std::string system_error);

}  // namespace veldrin_desktop
