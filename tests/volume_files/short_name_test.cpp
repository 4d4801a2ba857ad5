// Short names that mtools does not write but other systems do, or that no system may write.

#include "volume_files/short_name.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace veldrin_desktop::volume_files {
namespace {

std::optional<std::string> shown(const char (&stored)[12], std::uint8_t case_bits = 0) {
  std::array<std::byte, 11> name;
  std::memcpy(name.data(), stored, 11);
  return short_name_text(name, case_bits);
}

TEST(ShortName, ShowsTheNameAsFatDoes) {
  struct Case {
    const char stored[12];
    std::uint8_t case_bits;
    const char* shown;
  };
  const Case cases[] = {
      {"README  TXT", 0x00, "README.TXT"},
      {"README  TXT", 0x08, "readme.TXT"},
      {"README  TXT", 0x10, "README.txt"},
      {"README     ", 0x18, "readme"},
      {"A B     C  ", 0x00, "A B.C"},
      {"12345678123", 0x00, "12345678.123"},
      // 0xE5 first marks a deleted entry; 0x05 stands for it. Code page 850: 0xE5 is "Õ".
      {"\x05"
       "ABC    TXT",
       0x00, "ÕABC.TXT"},
      {"\x05"
       "ABC    TXT",
       0x08, "õabc.TXT"},
      {"\x90T\x90     TXT", 0x18, "été.txt"},
      {"\x9E\xE1      \xFD  ", 0x18, "×ß.²"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shown(c.stored, c.case_bits), c.shown);
  }
}

TEST(ShortName, RefusesBytesThatMakeNoName) {
  const char stored[][12] = {
      "        TXT",
      "A/B     TXT",
      "A\x01"
      "B     TXT",
      "AB      T\nT",
      "A*      TXT",
      "A.B     TXT",
      "A\x05      TXT",
  };
  for (const auto& name : stored) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shown(name), std::nullopt);
  }
}

}  // namespace
}  // namespace veldrin_desktop::volume_files
