/*
 * Tests the raw job. run_job checks the image, the device size and that the query still lists the
 * same device, and only then write_raw_image copies the image in chunks, sends progress and then a
 * flushing status. Regular files stand in for drives. Loop devices, where one can be set up, test
 * exclusive opening, locks held by another job, and progress measured against what reached the
 * device. Messages are gathered through collect.
 */
#include "backend/raw_writer.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "messages.hpp"
#include "platform/file.hpp"
#include "support/fake_programs.hpp"
#include "support/loop_device.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop {
namespace {

constexpr std::size_t MiB = 1024 * 1024;

// Makes bytes that differ from chunk to chunk: i*7 walks through byte values, and i/4093 adds one
// more every 4093 bytes. A chunk written at the wrong offset therefore shows up as a mismatch. For
// example, with seed 'a', byte 1 is 'a'+7.
std::string pattern(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 7 + i / 4093);
  return bytes;
}

// An image, a regular file standing in for the drive, and the query listing that drive.
class RawJob : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::PathFirst path_first{dir.path()};
  testing::FakePrograms fake{dir};
  // The 4 MiB of 0xEE show that bytes past the image are neither overwritten nor cut off.
  std::string drive = dir.write("drive", std::string(4 * MiB, '\xEE'));

  Device disk(std::uint64_t size) const { return Device{drive, "Fake Disk", size, false}; }

  testing::Sent run(const std::string& image, const Device& device, JobMode mode,
                    Outcome<void>& outcome) {
    return testing::collect(
        [&](JobSender sender) { outcome = run_job(image, device, mode, std::move(sender)); });
  }
};

// A 2.5 MiB image copied in 1 MiB chunks gives three fractions: 1/2.5 = 0.4, 2/2.5 = 0.8, and
// exactly 1.0 after the last, partial chunk. One flushing status follows them.
TEST_F(RawJob, WritesAnImageAsLargeAsTheDiskWithProgressPerChunk) {
  const std::string bytes = pattern(5 * MiB / 2, 'a');
  const auto image = dir.write("image.img", bytes);
  fake.lists({disk(bytes.size())});
  Outcome<void> outcome;
  auto sent = run(image, disk(bytes.size()), JobMode::Raw, outcome);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(testing::read_file(drive), bytes + std::string(4 * MiB - bytes.size(), '\xEE'));
  ASSERT_EQ(sent.fractions.size(), 3u);
  EXPECT_FLOAT_EQ(sent.fractions[0], 0.4f);
  EXPECT_FLOAT_EQ(sent.fractions[1], 0.8f);
  // EXPECT_EQ rather than FLOAT_EQ: the last fraction must be exactly 1.0.
  EXPECT_EQ(sent.fractions[2], 1.0f);
  EXPECT_EQ(sent.statuses, std::vector<std::string>{std::string(texts::STATUS_FLUSHING)});
  EXPECT_TRUE(sent.status_after_every_fraction);
}

TEST_F(RawJob, OneByteImageIsOneChunk) {
  const auto image = dir.write("one.img", "Z");
  fake.lists({disk(4 * MiB)});
  Outcome<void> outcome;
  auto sent = run(image, disk(4 * MiB), JobMode::Raw, outcome);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(sent.fractions, std::vector<float>{1.0f});
  EXPECT_EQ(sent.statuses.size(), 1u);
  // The single byte is written, and the next byte keeps 0xEE.
  EXPECT_EQ(testing::read_file(drive).substr(0, 2), "Z\xEE");
}

TEST_F(RawJob, FailedChecksLeaveTheDriveUntouched) {
  const auto image = dir.write("image.img", pattern(1000, 'b'));
  dir.write("empty.img", "");
  std::filesystem::create_directory(dir.file("folder.img"));
  struct Case {
    std::string image;
    std::uint64_t disk_size;
    std::vector<Device> listed;
    std::string error;
  };
  // Same size as the image, but a different path from the drive.
  const Device listed_other{"/dev/other", "Fake Disk", 1000, false};
  // Cases: a missing file; a path with a NUL after the real image's name, refused as not found
  // rather than cut at the NUL; an empty file and a directory, both counted as empty; a 999-byte
  // disk for 1000 bytes; and a listed device that vanished, has another path, another size, or a
  // name differing only in case.
  const Case cases[] = {
      {dir.file("missing.img"), 1000, {}, "无法读取镜像: No such file or directory (os error 2)"},
      {image + std::string("\0/not/there.iso", 15),
       1000,
       {disk(1000)},
       "无法读取镜像: No such file or directory (os error 2)"},
      {dir.file("empty.img"), 1000, {}, std::string(texts::ERR_IMAGE_EMPTY)},
      {dir.file("folder.img"), 1000, {}, std::string(texts::ERR_IMAGE_EMPTY)},
      {image, 999, {disk(999)}, std::string(texts::ERR_DEVICE_TOO_SMALL)},
      {image, 1000, {}, std::string(texts::ERR_DEVICE_CHANGED)},
      {image, 1000, {listed_other}, std::string(texts::ERR_DEVICE_CHANGED)},
      {image, 1000, {disk(1001)}, std::string(texts::ERR_DEVICE_CHANGED)},
      {image,
       1000,
       {Device{drive, "fake disk", 1000, false}},
       std::string(texts::ERR_DEVICE_CHANGED)},
  };
  for (const auto& c : cases) {
    fake.lists(c.listed);
    Outcome<void> outcome;
    auto sent = run(c.image, disk(c.disk_size), JobMode::Raw, outcome);
    ASSERT_FALSE(outcome.ok()) << c.error;
    EXPECT_EQ(outcome.error(), c.error);
    // Every check fails before any message is sent.
    EXPECT_TRUE(sent.fractions.empty() && sent.statuses.empty());
  }
  // A failing query reports its stderr in the error.
  fake.answer("", 1, "no CIM\n");
  Outcome<void> outcome;
  run(image, disk(1000), JobMode::Raw, outcome);
  EXPECT_EQ(outcome.error(), "veldrin-disk-query 失败: no CIM\n");
  // After all the refused cases, the drive still holds only 0xEE.
  EXPECT_EQ(testing::read_file(drive), std::string(4 * MiB, '\xEE'));
}

TEST_F(RawJob, WindowsModeNeedsAnIsoName) {
  const std::string bytes = pattern(100, 'c');
  // A name that passes reaches the installer, which reports its status and then finds no ISO
  // in the bytes.
  const std::pair<std::string, bool> cases[] = {
      {"win.iso", true}, {"WIN.IsO", true}, {"win.iso.img", false},
      {"win", false},    {".iso", false},   {"win.isox", false},
  };
  fake.lists({disk(1000)});
  for (const auto& [name, passes] : cases) {
    Outcome<void> outcome;
    auto sent = run(dir.write(name, bytes), disk(1000), JobMode::Windows, outcome);
    ASSERT_FALSE(outcome.ok());
    if (passes) {
      EXPECT_TRUE(
          outcome.error().ends_with(std::string(texts::PS_ERR_MOUNTED_ISO_UNREADABLE) + "\n"))
          << name << ": " << outcome.error();
      EXPECT_EQ(sent.statuses.size(), 1u) << name;
    } else {
      EXPECT_EQ(outcome.error(), texts::ERR_INSTALLER_NEEDS_ISO) << name;
      EXPECT_TRUE(sent.statuses.empty()) << name;
    }
  }
  // The common checks come first.
  Outcome<void> outcome;
  // "big.iso" passes the name rule, yet the size check fails first. "gone.iso" gets the read
  // error, not an installer error.
  run(dir.write("big.iso", bytes), disk(99), JobMode::Windows, outcome);
  EXPECT_EQ(outcome.error(), texts::ERR_DEVICE_TOO_SMALL);
  run(dir.file("gone.iso"), disk(1000), JobMode::Windows, outcome);
  EXPECT_EQ(outcome.error(), "无法读取镜像: No such file or directory (os error 2)");
  EXPECT_EQ(testing::read_file(drive), std::string(4 * MiB, '\xEE'));
}

class WriteRawImage : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // The drive starts empty, so any write shows as a nonzero size.
  std::string drive = dir.write("drive", "");

  testing::Sent write(const std::string& image, const std::string& device, std::uint64_t len,
                      Outcome<void>& outcome) {
    return testing::collect(
        [&](JobSender sender) { outcome = write_raw_image(image, device, len, sender); });
  }
};

// Only the length checked against the disk is ever written: the opened image is measured, and
// more data than that length ends the copy at once.
TEST_F(WriteRawImage, AnImageOfAnotherLengthIsRefusedBeforeItIsWritten) {
  const auto image = dir.write("image.img", pattern(3 * MiB, 'd'));
  const std::pair<std::string, std::uint64_t> cases[] = {
      {image, 2 * MiB},          // swapped for a longer one, or grown, since it was measured
      {image, 4 * MiB},          // shorter
      {"/proc/self/status", 0},  // measures 0 bytes and still yields some
  };
  for (const auto& [path, len] : cases) {
    Outcome<void> outcome;
    auto sent = write(path, drive, len, outcome);
    EXPECT_EQ(outcome.error(), texts::ERR_IMAGE_SIZE_CHANGED) << len;
    EXPECT_TRUE(sent.fractions.empty() && sent.statuses.empty()) << len;
    EXPECT_EQ(std::filesystem::file_size(drive), 0u) << len;
  }
}

TEST_F(WriteRawImage, AWriteFailureCarriesTheBytesWrittenBefore) {
  const auto image = dir.write("image.img", pattern(3 * MiB, 'e'));
  // The drive runs out of room 512 bytes into the third chunk: that chunk's first write is
  // partial, the continuation fails.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Two full 1 MiB chunks fit, and the third stops after 512 bytes. The error counts only the
  // 2097152 bytes of completed chunks, and only their two fractions are sent.
  small.rlim_cur = 2 * MiB + 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Outcome<void> outcome;
  auto sent = write(image, drive, 3 * MiB, outcome);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "写入失败（已写入 2097152 字节）: File too large (os error 27)");
  EXPECT_EQ(sent.fractions.size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(drive), 2 * MiB + 512);
}

TEST_F(WriteRawImage, OpenFailuresHaveTheirTextsAndLeaveTheTargetAlone) {
  const auto image = dir.write("image.img", "abc");
  const auto fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto device_error = [](std::string_view system) {
    return "无法打开目标磁盘: " + std::string(system) + "。请检查管理员权限并卸载目标卷。";
  };
  struct Case {
    std::string image;
    std::string device;
    std::string error;
  };
  const std::string no_image = "无法打开镜像: No such file or directory (os error 2)";
  // A NUL inside either path is refused as not found. The FIFO gives ENXIO, and /dev/null is
  // refused as not a block device, while regular files are accepted elsewhere.
  const Case cases[] = {
      {dir.file("missing.img"), drive, no_image},
      {image + std::string("\0-other", 7), drive, no_image},
      {image, dir.file("no-drive"), device_error("No such file or directory (os error 2)")},
      {image, drive + std::string("\0-other", 7),
       device_error("No such file or directory (os error 2)")},
      // A FIFO without a reader would block the open for ever; with one, it is still no drive.
      {image, fifo, device_error("No such device or address (os error 6)")},
      {image, "/dev/null", device_error("Block device required (os error 15)")},
  };
  for (const auto& c : cases) {
    Outcome<void> outcome;
    auto sent = write(c.image, c.device, 3, outcome);
    EXPECT_EQ(outcome.error(), c.error) << c.device;
    EXPECT_TRUE(sent.fractions.empty() && sent.statuses.empty());
  }
  // Opening never creates a missing target.
  EXPECT_FALSE(std::filesystem::exists(dir.file("no-drive")));
  EXPECT_EQ(std::filesystem::file_size(drive), 0u);
  EXPECT_EQ(format_flush_error("Invalid argument (os error 22)"),
            "刷新磁盘失败: Invalid argument (os error 22)");
}

// A disk that is mounted, or that another writer holds, is refused; a free one is written whole.
TEST_F(WriteRawImage, ABlockDeviceIsWrittenOnlyWhenNothingHoldsIt) {
  const auto backing = dir.write("backing", std::string(4 * MiB, '\xEE'));
  auto loop = testing::LoopDevice::attach(backing);
  if (!loop)
    GTEST_SKIP() << "no loop device can be set up on this machine";
  const std::string bytes = pattern(5 * MiB / 2, 'f');
  const auto image = dir.write("image.img", bytes);
  Outcome<void> outcome;
  {
    // While another handle holds the loop device open for writing, the job's open fails with
    // EBUSY. Once the handle is closed at the brace, the same write succeeds.
    auto holder = File::open_existing_for_writing(loop->path());
    ASSERT_TRUE(holder.ok()) << holder.error();
    auto sent = write(image, loop->path(), bytes.size(), outcome);
    EXPECT_EQ(outcome.error(),
              "无法打开目标磁盘: Device or resource busy (os error "
              "16)。请检查管理员权限并卸载目标卷。");
    EXPECT_TRUE(sent.fractions.empty());
  }
  EXPECT_EQ(testing::read_file(backing), std::string(4 * MiB, '\xEE'));

  auto sent = write(image, loop->path(), bytes.size(), outcome);
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  EXPECT_EQ(sent.fractions.back(), 1.0f);
  EXPECT_EQ(sent.statuses, std::vector<std::string>{std::string(texts::STATUS_FLUSHING)});
  EXPECT_EQ(testing::read_file(backing), bytes + std::string(4 * MiB - bytes.size(), '\xEE'));
}

// Another job's lock on the disk, on a regular file standing in for one or on a block device, makes
// the raw job fail before it writes anything; once it is let go, the job writes the disk whole.
TEST_F(WriteRawImage, ADiskLockedByAnotherJobIsNotWritten) {
  const auto backing = dir.write("backing", std::string(4 * MiB, '\xEE'));
  auto loop = testing::LoopDevice::attach(backing);
  std::vector<std::string> targets = {drive};
  // A regular file is always tested, and the loop device is tested only when one can be attached.
  if (loop)
    targets.push_back(loop->path());
  const std::string bytes = pattern(3 * MiB, 'l');
  const auto image = dir.write("image.img", bytes);
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    const std::string before = testing::read_file(target);
    Outcome<void> outcome;
    {
      // While another job's lock is held, the open fails with EAGAIN. After the lock is released,
      // the same write copies the whole image.
      auto other = File::lock_for_writing(target, std::chrono::milliseconds(0));
      ASSERT_TRUE(other.ok()) << other.error();
      auto sent = write(image, target, bytes.size(), outcome);
      EXPECT_EQ(outcome.error(),
                "无法打开目标磁盘: Resource temporarily unavailable (os error "
                "11)。请检查管理员权限并卸载目标卷。");
      EXPECT_TRUE(sent.fractions.empty());
      EXPECT_EQ(testing::read_file(target), before);
    }
    write(image, target, bytes.size(), outcome);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(testing::read_file(target).substr(0, bytes.size()), bytes);
  }
}

// Sectors of 512 bytes that the block device has completed writing.
std::uint64_t sectors_written(const std::string& device) {
  // Reads the whitespace-separated fields of /sys/block/NAME/stat, stopping at the seventh, which
  // the loop leaves in field. If the file is missing it returns 0, and if the file is short it
  // returns the last field read.
  std::ifstream stat("/sys/block/" + std::filesystem::path(device).filename().string() + "/stat");
  std::uint64_t field = 0;
  for (int i = 0; i < 7 && stat >> field; ++i) {
  }
  return field;
}

// Progress tells what the drive holds, not what waits in memory: when it first reads 1.0, all
// but the last few tens of MiB have reached the device.
TEST_F(WriteRawImage, ProgressCountsWhatReachedTheDrive) {
  constexpr std::uint64_t len = 96 * MiB;
  const auto backing = dir.write("backing", "");
  // resize_file gives the backing file its full length without writing its data.
  std::filesystem::resize_file(backing, len);
  auto loop = testing::LoopDevice::attach(backing);
  if (!loop)
    GTEST_SKIP() << "no loop device can be set up on this machine";
  const auto image = dir.write("image.img", pattern(len, 'g'));
  // The counter is cumulative for the device, so only the difference from here counts this test's
  // writes.
  const std::uint64_t before = sectors_written(loop->path());

  auto channel = JobChannel::create();
  std::uint64_t on_device_at_one = 0;
  // Receiving on its own thread samples the counter at the moment the first 1.0 arrives, not after
  // write_raw_image returns.
  std::thread receiver([&, receiver = std::move(channel.receiver)]() mutable {
    bool seen = false;
    while (auto message = receiver.receive()) {
      auto* progress = std::get_if<Progress>(&*message);
      if (progress && progress->fraction >= 1.0f && !seen) {
        seen = true;
        on_device_at_one = (sectors_written(loop->path()) - before) * 512;
      }
    }
  });
  Outcome<void> outcome = write_raw_image(image, loop->path(), len, channel.sender);
  { JobSender last = std::move(channel.sender); }
  receiver.join();
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // A request whose pages are done may still be in the device's count for a moment: 2 MiB slack.
  EXPECT_GE(on_device_at_one, len - WRITE_BACK_WINDOW - 2 * MiB);
}

TEST(CopyBuffer, IsOneZeroFilledPageAlignedMebibyte) {
  auto buffer = new_copy_buffer();
  EXPECT_EQ(COPY_BUFFER_SIZE, 1048576u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % 4096, 0u);
  // The step of 4099 is not a multiple of the 4096-byte page, so the samples land at many
  // different offsets within pages.
  for (std::size_t i = 0; i < COPY_BUFFER_SIZE; i += 4099)
    EXPECT_EQ(buffer[i], std::byte{0});
}

}  // namespace
}  // namespace veldrin_desktop
