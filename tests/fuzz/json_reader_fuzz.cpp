// The JSON reader on any bytes: it never crashes, a failure names a position inside the text, and
// what it accepts is a value that survives writing and reading again.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "platform/json_reader.hpp"

using veldrin_desktop::parse_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = parse_json(text);
  if (!value) {
    static const std::regex form(R"(.+ at line (\d+) column (\d+))");
    std::smatch parts;
    const std::string& error = value.error();
    if (!std::regex_match(error, parts, form))
      std::abort();
    const auto line = std::stoull(parts[1].str());
    const auto lines =
        1 + static_cast<unsigned long long>(std::count(text.begin(), text.end(), '\n'));
    if (line < 1 || line > lines || std::stoull(parts[2].str()) > size)
      std::abort();
    return 0;
  }
  // Writing recurses once per level; inputs stay within libFuzzer's length limit, so the depth
  // does too.
  auto again = parse_json(value->dump());
  if (!again || *again != *value)
    std::abort();
  return 0;
}
