// Whether a header read from a part being written is wimlib's final one, for the length the file
// had just after it was read.

#include <cstddef>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "follow_part/wim_header.hpp"
#include "wim_fixture.hpp"

namespace veldrin_desktop::follow_part {
namespace {

using testing::HeaderFields;
using testing::wim_header;
using testing::WRITE_IN_PROGRESS;

// A part of 10 MiB as wimlib ends it: the blob table, then the XML data up to the file's end.
constexpr std::uint64_t PART_SIZE = 10 << 20;
const HeaderFields FINAL = {.blob_table = {PART_SIZE - 900, 100},
                            .xml_data = {PART_SIZE - 800, 800}};

HeaderFields with(void (*change)(HeaderFields&)) {
  HeaderFields fields = FINAL;
  change(fields);
  return fields;
}

struct Case {
  const char* name;
  HeaderFields fields;
  std::uint64_t file_size;
  bool final;
};

TEST(WimHeader, IsFinalOnlyOnceWimlibHasWrittenTheWholePartAndItsLastHeader) {
  const Case cases[] = {
      // Each size has its flags byte beside it: read as 8 bytes it would reach past the end.
      {"final", FINAL, PART_SIZE, true},
      {"final, more follows (an integrity table)", FINAL, PART_SIZE + 4096, true},
      {"placeholder, write in progress",
       with([](HeaderFields& f) { f.flags |= WRITE_IN_PROGRESS; }), PART_SIZE, false},
      {"placeholder as first written, all empty", with([](HeaderFields& f) {
         f = HeaderFields();
         f.flags |= WRITE_IN_PROGRESS;
       }),
       208, false},
      {"bad magic", with([](HeaderFields& f) { f.magic = std::string("MSWIM\0\0\1", 8); }),
       PART_SIZE, false},
      {"header size other than 208", with([](HeaderFields& f) { f.header_size = 200; }), PART_SIZE,
       false},
      {"XML past the end", FINAL, PART_SIZE - 1, false},
      {"XML size 0", with([](HeaderFields& f) { f.xml_data.size = 0; }), PART_SIZE, false},
      {"XML offset so large that its end wraps around",
       with([](HeaderFields& f) { f.xml_data.offset = ~std::uint64_t{0} - 100; }), PART_SIZE,
       false},
      {"blob table past the end",
       with([](HeaderFields& f) { f.blob_table.offset = PART_SIZE - 50; }), PART_SIZE, false},
  };
  for (const Case& test : cases) {
    const std::string bytes = wim_header(test.fields);
    ASSERT_EQ(bytes.size(), WIM_HEADER_BYTES);
    const auto header = std::as_bytes(std::span(bytes)).first<WIM_HEADER_BYTES>();
    EXPECT_EQ(is_final_header(header, test.file_size), test.final) << test.name;
  }
}

}  // namespace
}  // namespace veldrin_desktop::follow_part
