/*
 * Checks how parse_device reads one device object, exact matching by device_matches and
 * device_still_listed, and the key order of device_to_json.
 */
#include "backend/device.hpp"

#include <gtest/gtest.h>

namespace veldrin_desktop {
namespace {

// Splices the raw JSON text into the Size field, so a case can give a number, a string or another
// type.
std::optional<std::uint64_t> size_of(const std::string& size_json) {
  auto device = parse_device(nlohmann::json::parse(R"({"DeviceID":"d","Size":)" + size_json + "}"));
  return device ? std::optional(device->size) : std::nullopt;
}

TEST(ParseDevice, AcceptsSizeAsUnsignedNumberOrDecimalText) {
  // Size passes as an unsigned integer or a string of decimal digits with an optional leading plus
  // and zeros, up to UINT64_MAX; one more overflows and fails in both forms, as do signs,
  // fractions, exponents, spaces, an empty or lone-plus string and non-numbers.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"16", 16},
      {"\"16\"", 16},
      {"\"+16\"", 16},
      {"\"0016\"", 16},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"\"18446744073709551615\"", UINT64_MAX},
      {"\"18446744073709551616\"", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"16.0", std::nullopt},
      {"1.6e10", std::nullopt},
      {"\"-16\"", std::nullopt},
      {"\"16.0\"", std::nullopt},
      {"\" 16\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"+\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"[16]", std::nullopt},
  };
  for (const auto& [json, size] : cases)
    EXPECT_EQ(size_of(json), size) << json;
  EXPECT_FALSE(parse_device(nlohmann::json::parse(R"({"DeviceID":"d"})")));
}

TEST(ParseDevice, TakesPathAndModelAsTheyAre) {
  struct Case {
    std::string item;
    std::optional<std::pair<std::string, std::string>> path_and_name;
  };
  // DeviceID and Model are kept byte for byte, trailing space and empty text included; a Model
  // that is missing, null or not a string becomes USB, while a wrongly cased or non-string
  // DeviceID, or an item that is no object, fails.
  const Case cases[] = {
      {R"({"DeviceID":"\\\\.\\PHYSICALDRIVE1","Model":"SanDisk ","Size":1})",
       std::pair{"\\\\.\\PHYSICALDRIVE1", "SanDisk "}},
      {R"({"DeviceID":"","Model":"","Size":1})", std::pair{"", ""}},
      {R"({"DeviceID":"d","Model":null,"Size":1})", std::pair{"d", "USB"}},
      {R"({"DeviceID":"d","Size":1})", std::pair{"d", "USB"}},
      {R"({"DeviceID":"d","Model":7,"Size":1})", std::pair{"d", "USB"}},
      {R"({"deviceid":"d","Size":1})", std::nullopt},
      {R"({"DeviceID":3,"Size":1})", std::nullopt},
      {R"("text")", std::nullopt},
      {R"(5)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto device = parse_device(nlohmann::json::parse(c.item));
    ASSERT_EQ(device.has_value(), c.path_and_name.has_value()) << c.item;
    if (!device)
      continue;
    EXPECT_EQ(device->path, c.path_and_name->first);
    EXPECT_EQ(device->name, c.path_and_name->second);
    EXPECT_FALSE(device->mounted);
  }
}

TEST(DeviceMatches, ComparesExactly) {
  const Device listed{"\\\\.\\PHYSICALDRIVE1", "SanDisk", 16, false};
  // Every field compares exactly: case, a trailing space and a size of 17 against 16 each break
  // the match.
  EXPECT_TRUE(device_matches(listed, "\\\\.\\PHYSICALDRIVE1", "SanDisk", 16));
  EXPECT_FALSE(device_matches(listed, "\\\\.\\PhysicalDrive1", "SanDisk", 16));
  EXPECT_FALSE(device_matches(listed, "\\\\.\\PHYSICALDRIVE1", "sandisk", 16));
  EXPECT_FALSE(device_matches(listed, "\\\\.\\PHYSICALDRIVE1", "SanDisk ", 16));
  EXPECT_FALSE(device_matches(listed, "\\\\.\\PHYSICALDRIVE1", "SanDisk", 17));
  Device mounted = listed;
  mounted.mounted = true;
  // A mounted device never matches, even with every other field equal.
  EXPECT_FALSE(device_matches(mounted, "\\\\.\\PHYSICALDRIVE1", "SanDisk", 16));

  const Device other{"\\\\.\\PHYSICALDRIVE2", "SanDisk", 16, false};
  EXPECT_TRUE(device_still_listed({other, listed}, listed));
  EXPECT_FALSE(device_still_listed({other}, listed));
  EXPECT_FALSE(device_still_listed({}, listed));
}

TEST(DeviceToJson, WritesTheKeysInOrder) {
  std::string out = "x";
  // The result is appended to out, as the leading x shows; non-ASCII text stays as it is, quotes
  // are escaped and UINT64_MAX is written in full.
  device_to_json({"\\\\.\\PHYSICALDRIVE1", "闪存 \"A\"", UINT64_MAX, false}, out);
  EXPECT_EQ(out, R"(x{"path":"\\\\.\\PHYSICALDRIVE1","name":"闪存 \"A\"",)"
                 R"("size":18446744073709551615,"mounted":false})");
}

}  // namespace
}  // namespace veldrin_desktop
