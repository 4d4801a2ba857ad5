#include "platform/file.hpp"
#include "platform/system_error.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veldrin_desktop {
namespace {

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
  EXPECT_EQ(*file->read(buffer), 4u);
  EXPECT_EQ(*file->read(buffer), 1u);
  EXPECT_EQ(*file->read(buffer), 0u);
}

TEST(File, WriteFailureIsTheSystemErrorText) {
  auto full = File::open_existing_for_writing("/dev/full");
  ASSERT_TRUE(full.ok());
  auto written = full->write_all(bytes_of("x"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace veldrin_desktop
