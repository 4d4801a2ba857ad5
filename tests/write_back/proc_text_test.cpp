/*
 * Tests reading the open flags from a descriptor's /proc fdinfo text and judging from them whether
 * the descriptor can write. The first table accepts only an octal number on a line whose key is
 * exactly "flags", with spaces around it allowed. A digit 9, a sign, an empty value, a missing
 * line or a longer key such as "eflags" yield none. The second test opens a real file in each
 * access mode and reads the kernel's own text for that descriptor.
 */
#include "write_back/proc_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veldrin_desktop::write_back {
namespace {

TEST(FdinfoFlags, AreTheOctalNumberOnTheFlagsLineAlone) {
  const struct {
    std::string fdinfo;
    std::optional<unsigned> flags;
  } cases[] = {
      {"pos:\t0\nflags:\t0100002\nmnt_id:\t25\nino:\t12\n", 0100002},
      {"flags:\t02100001", 02100001},
      {"pos:\t4096\nflags:  0100000  \n", 0100000},
      // Decimal digits that octal lacks, a sign, nothing, another key that ends the same.
      {"flags:\t0100009\n", std::nullopt},
      {"flags:\t-1\n", std::nullopt},
      {"flags:\t\n", std::nullopt},
      {"pos:\t0\nmnt_id:\t25\n", std::nullopt},
      {"eflags:\t02\n", std::nullopt},
  };
  // The fdinfo text is printed on failure.
  for (const auto& c : cases)
    EXPECT_EQ(fdinfo_flags(c.fdinfo), c.flags) << c.fdinfo;
}

// The kernel's own text, for each way of opening.
TEST(FdinfoFlags, TellWhetherADescriptorOfThisProcessCanWrite) {
  testing::TempDir dir;
  const std::string file = dir.write("disk", "bytes");
  const struct {
    int mode;
    bool writes;
  } cases[] = {{O_RDONLY, false}, {O_WRONLY, true}, {O_RDWR, true}, {O_RDONLY | O_CLOEXEC, false}};
  // The O_CLOEXEC case shows that the close-on-exec bit alone does not count as writing.
  for (const auto& c : cases) {
    const int fd = ::open(file.c_str(), c.mode);
    ASSERT_GE(fd, 0);
    // Read while the descriptor is still open, since its fdinfo entry goes with it; it is closed
    // before the assertions so that a failing one leaves nothing open.
    const auto flags = fdinfo_flags(testing::read_file("/proc/self/fdinfo/" + std::to_string(fd)));
    ::close(fd);
    ASSERT_TRUE(flags.has_value()) << c.mode;
    EXPECT_EQ(flags_allow_writing(*flags), c.writes) << c.mode;
  }
}

}  // namespace
}  // namespace veldrin_desktop::write_back
