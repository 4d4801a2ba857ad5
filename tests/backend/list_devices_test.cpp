
/*
 * Tests list_devices, which runs the disk-query program found first on PATH, here a fake, and
 * turns its output into Device values or an error text. A table feeds the fake's stdout, exit code
 * and stderr and compares the devices rendered as JSON. Separate tests check that the query gets
 * no arguments and that a program which cannot start is reported.
 */
#include <gtest/gtest.h>

#include "backend/device.hpp"
#include "support/fake_programs.hpp"

using namespace std::string_literals;

namespace veldrin_desktop {
namespace {

// Puts either outcome into one comparable string, with each device's JSON appended in the order it
// was listed.
std::string listed_as_text(const Outcome<std::vector<Device>>& listed) {
  if (!listed)
    return "error: " + listed.error();
  std::string out;
  for (const auto& device : listed.value())
    device_to_json(device, out);
  return out;
}

struct ListCase {
  std::string out;
  int exit_code;
  std::string err;
  std::string expected;  // the devices' JSON one after another, or "error: " and the text
};

class ListDevices : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::PathFirst path_first{dir.path()};
  testing::FakePrograms fake{dir};
};

TEST_F(ListDevices, ReadsEveryOutputShape) {
  const std::string disk1 =
      R"({"path":"\\\\.\\PHYSICALDRIVE1","name":"SanDisk","size":16,"mounted":false})";
  const std::string disk3 =
      R"({"path":"\\\\.\\PHYSICALDRIVE3","name":"USB","size":32,"mounted":false})";
  // Empty, blank, null and [] all give no devices. One object is read like a one-element array. A
  // size may be a number or a numeric text such as "+32". Entries with no DeviceID or no Size, and
  // items that are not objects, are skipped. Stderr is ignored on exit 0. A nonzero exit reports
  // stderr, with invalid UTF-8 replaced by U+FFFD, and the stdout is not used.
  const ListCase cases[] = {
      {"", 0, "ignored", ""},
      {" \r\n\t", 0, "", ""},
      {"null", 0, "", ""},
      {"\r\nnull\r\n", 0, "", ""},
      {"[]", 0, "", ""},
      {R"({"DeviceID":"\\\\.\\PHYSICALDRIVE1","Model":"SanDisk","Size":16})", 0, "", disk1},
      {"  \r\n"
       R"({"DeviceID":"\\\\.\\PHYSICALDRIVE1","Model":"SanDisk","Size":"16"})"
       "\r\n",
       0, "", disk1},
      {R"([{"DeviceID":"\\\\.\\PHYSICALDRIVE1","Model":"SanDisk","Size":16},)"
       R"({"Model":"NoId","Size":8},)"
       R"({"DeviceID":"\\\\.\\PHYSICALDRIVE3","Model":null,"Size":"+32"},)"
       R"({"DeviceID":"\\\\.\\PHYSICALDRIVE4","Model":"NoSize"},3,"x",null])",
       0, "", disk1 + disk3},
      {R"("text")", 0, "", ""},
      {"[1,\xFF]", 0, "", "error: invalid utf-8 sequence of 1 bytes from index 3"},
      {"[\"\xE4\xB8", 0, "", "error: incomplete utf-8 byte sequence from index 2"},
      {"{} x", 0, "", "error: trailing characters at line 1 column 4"},
      {"null\r\nnull", 0, "", "error: trailing characters at line 2 column 4"},
      {"[1,", 0, "", "error: EOF while parsing a value at line 1 column 3"},
      {"[]", 1, "", "error: veldrin-disk-query 失败: "},
      {"[1]", 2, "  Get-CimInstance : denied\xFF\r\n",
       "error: veldrin-disk-query 失败:   Get-CimInstance : denied\uFFFD\r\n"},
  };
  for (const auto& c : cases) {
    // Each answer replaces the previous one, so the cases run one after another on the same fake.
    fake.answer(c.out, c.exit_code, c.err);
    EXPECT_EQ(listed_as_text(list_devices()), c.expected) << c.out;
  }
}

TEST_F(ListDevices, RunsTheDiskQueryWithoutArguments) {
  fake.answer("");
  ASSERT_TRUE(list_devices().ok());
  EXPECT_EQ(fake.calls(), 1);
  EXPECT_EQ(fake.last_args(), "");
  // The Windows form passes this query to PowerShell as one argument.
  EXPECT_EQ(LIST_DISKS_SCRIPT.size(), 140u);
}

TEST(ListDevicesStart, AProgramThatCannotStartIsReported) {
  testing::TempDir empty;
  // The old PATH is saved and put back right after the call, so other tests still find their fake
  // programs. PATH must be set for getenv to return non-null.
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  auto listed = list_devices();
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(listed_as_text(listed),
            "error: 无法运行 veldrin-disk-query: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace veldrin_desktop
