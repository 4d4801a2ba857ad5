/*
 * Tests the platform file layer. System error numbers become text of the form "message (os error
 * N)", and file_metadata follows symbolic links. File opens images for reading and opens only
 * existing block devices or regular files for writing, never creating or truncating them. A block
 * device takes one writer at a time, and lock_for_writing takes an exclusive lock with a bounded
 * wait. Each call returns either its value or that error text.
 */
#include "platform/file.hpp"
#include "platform/system_error.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "support/loop_device.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop {
namespace {

// This gives a view of the text's bytes without copying them, in the form write_all takes.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

TEST(SystemErrorText, IsMessageAndCode) {
  EXPECT_EQ(system_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(system_error_text(28), "No space left on device (os error 28)");
}

TEST(FileMetadata, FollowsLinksAndTellsKinds) {
  testing::TempDir dir;
  const auto image = dir.write("image.img", "12345");
  // The metadata is read through a link to a five-byte file, so the length must be that file's
  // length.
  std::filesystem::create_symlink(image, dir.file("link.img"));
  auto linked = file_metadata(dir.file("link.img"));
  ASSERT_TRUE(linked.ok());
  EXPECT_TRUE(linked->is_regular_file);
  EXPECT_EQ(linked->length, 5u);
  auto folder = file_metadata(dir.path().string());
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->is_directory);
  EXPECT_FALSE(folder->is_regular_file);
  auto missing = file_metadata(dir.file("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(File, WritingNeitherCreatesNorTruncates) {
  testing::TempDir dir;
  auto absent = File::open_existing_for_writing(dir.file("absent"));
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));

  const auto drive = dir.write("drive", "0123456789");
  auto file = File::open_existing_for_writing(drive);
  ASSERT_TRUE(file.ok());
  // Writes go on from where the last one ended. "abcde" overwrites the first five bytes and the
  // rest stays in place.
  ASSERT_TRUE(file->write_all(bytes_of("abc")).ok());
  ASSERT_TRUE(file->write_all(bytes_of("de")).ok());
  ASSERT_TRUE(file->flush().ok());
  file->close();
  EXPECT_EQ(testing::read_file(drive), "abcde56789");
}

TEST(File, ReadsPlainlyToTheEnd) {
  testing::TempDir dir;
  auto file = File::open_for_reading(dir.write("image", "hello"));
  ASSERT_TRUE(file.ok());
  std::byte buffer[4];
  // The first read fills all four bytes, the next returns the one byte left, and the third returns
  // 0 at the end of the file.
  EXPECT_EQ(*file->read(buffer), 4u);
  EXPECT_EQ(*file->read(buffer), 1u);
  EXPECT_EQ(*file->read(buffer), 0u);
}

TEST(File, WriteFailureIsTheSystemErrorText) {
  testing::TempDir dir;
  auto file = File::open_existing_for_writing(dir.write("drive", ""));
  ASSERT_TRUE(file.ok());
  // SIGXFSZ is ignored so that exceeding the limit comes back as an EFBIG error instead of ending
  // the process. A limit of 0 makes any write fail.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  auto written = file->write_all(bytes_of("x"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "File too large (os error 27)");
}

// The system reads a path only up to a NUL byte; such a path must not reach the file before it.
TEST(File, APathHoldingNulNamesNoFile) {
  testing::TempDir dir;
  const auto image = dir.write("image", "hello");
  // Every NUL-bearing path starts with the real file's path, so only refusing the NUL keeps them
  // from opening that file.
  const std::string with_nul = image + std::string("\0/not/there", 12);
  const std::function<std::string()> operations[] = {
      [&] { return file_metadata(with_nul).error(); },
      [&] { return File::open_for_reading(with_nul).error(); },
      [&] { return File::open_existing_for_writing(with_nul).error(); },
      [&] { return File::open_existing_for_writing(image + '\0').error(); },
  };
  for (const auto& operation : operations)
    EXPECT_EQ(operation(), "No such file or directory (os error 2)");
  // The file's contents must be unchanged by all four attempts.
  EXPECT_EQ(testing::read_file(image), "hello");
}

// Only what a drive can be is written, and opening never waits for a FIFO's other end.
TEST(File, WritingTakesOnlyABlockDeviceOrARegularFile) {
  testing::TempDir dir;
  const auto fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto lone = File::open_existing_for_writing(fifo);  // no reader: waited for ever before
  ASSERT_FALSE(lone.ok());
  // With no reader on the FIFO, the open returns ENXIO at once instead of waiting.
  EXPECT_EQ(lone.error(), "No such device or address (os error 6)");

  // The reader is opened non-blocking so that its own open does not wait for a writer.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Even with a reader present, the FIFO is refused for not being a block device. /dev/null, a
  // character device, gets the same error, and a directory gets EISDIR.
  const std::pair<std::string, std::string> refused[] = {
      {fifo, "Block device required (os error 15)"},
      {"/dev/null", "Block device required (os error 15)"},
      {dir.path().string(), "Is a directory (os error 21)"},
  };
  for (const auto& [path, error] : refused) {
    auto opened = File::open_existing_for_writing(path);
    ASSERT_FALSE(opened.ok()) << path;
    EXPECT_EQ(opened.error(), error) << path;
  }
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing reached the FIFO
  ::close(reader);

  auto image = File::open_for_reading(fifo);  // no writer: opens at once all the same
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_FALSE(image->metadata()->is_regular_file);
}

TEST(File, MetadataOfTheOpenFileIsNotThatOfItsPath) {
  testing::TempDir dir;
  const auto image = dir.write("image", "short");
  auto file = File::open_for_reading(image);
  ASSERT_TRUE(file.ok());
  // The path is replaced by a 14-byte file, but the open handle still describes the original
  // five-byte file.
  std::filesystem::rename(dir.write("other", "a longer image"), image);
  auto opened = file->metadata();
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->is_regular_file);
  EXPECT_EQ(opened->length, 5u);
  EXPECT_EQ(file_metadata(image)->length, 14u);
}

// A block device is claimed for one writer at a time, the claim a mount holds as well.
TEST(File, ABlockDeviceTakesOneWriterAtATime) {
  testing::TempDir dir;
  const auto backing = dir.write("backing", std::string(1 << 20, '\0'));
  // A loop device over a 1 MiB backing file stands in for a drive, and the test skips when none
  // can be attached.
  auto loop = testing::LoopDevice::attach(backing);
  if (!loop)
    GTEST_SKIP() << "no loop device can be set up on this machine";
  auto first = File::open_existing_for_writing(loop->path());
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = File::open_existing_for_writing(loop->path());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Device or resource busy (os error 16)");

  ASSERT_TRUE(first->write_all(bytes_of("on the device")).ok());
  // 13 is the length of the text. The 14-byte check also shows that the byte after it is still
  // zero.
  ASSERT_TRUE(first->start_write_back(0, 13).ok());
  ASSERT_TRUE(first->wait_written_back(0, 13).ok());
  ASSERT_TRUE(first->flush().ok());
  first->close();
  EXPECT_EQ(testing::read_file(backing).substr(0, 14), std::string("on the device\0", 14));
  EXPECT_TRUE(File::open_existing_for_writing(loop->path()).ok());  // free again once closed
}

// The lock every job takes on its disk: one holder at a time, whichever description holds it; a
// short hold (udev probing a disk takes a shared lock for a moment) is waited out, a long one not.
TEST(File, TheDiskLockHasOneHolderAndWaitsOutAShortHold) {
  testing::TempDir dir;
  const auto disk = dir.write("disk.img", "contents");
  auto first = File::lock_for_writing(disk, std::chrono::milliseconds(0));
  ASSERT_TRUE(first.ok()) << first.error();
  // After waiting its 300 ms, the second lock gives up with EAGAIN while the first is held.
  auto second = File::lock_for_writing(disk, std::chrono::milliseconds(300));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Resource temporarily unavailable (os error 11)");
  first->close();

  // A separate descriptor takes a shared lock and closes it after 200 ms, well inside the 10 s
  // wait.
  const int prober = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(prober, LOCK_SH), 0);
  std::thread release([prober] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::close(prober);
  });
  auto patient = File::lock_for_writing(disk, std::chrono::seconds(10));
  release.join();
  EXPECT_TRUE(patient.ok()) << patient.error();
  // Taking the lock leaves the file's contents untouched.
  EXPECT_EQ(testing::read_file(disk), "contents");
  EXPECT_EQ(File::lock_for_writing(dir.file("missing"), std::chrono::milliseconds(0)).error(),
            "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace veldrin_desktop
