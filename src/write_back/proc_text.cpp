/*
 * Reads the octal open flags from the text of an fdinfo file and tells whether they allow writing.
 */
#include "write_back/proc_text.hpp"

#include <fcntl.h>

#include <algorithm>
#include <charconv>

namespace veldrin_desktop::write_back {

namespace {

constexpr std::string_view BLANKS = " \t";

std::string_view skip_blanks(std::string_view text) {
  const auto start = text.find_first_not_of(BLANKS);
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::optional<unsigned> parse_octal(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<unsigned> fdinfo_flags(std::string_view fdinfo) {
  constexpr std::string_view KEY = "flags:";
  std::size_t line = 0;
  while (line < fdinfo.size()) {
    // On a last line without '\n', find gives npos and the minimum clamps it to the text's end.
    const auto end = std::min(fdinfo.find('\n', line), fdinfo.size());
    const std::string_view text = fdinfo.substr(line, end - line);
    if (text.starts_with(KEY)) {
      const std::string_view value = skip_blanks(text.substr(KEY.size()));
      // Trailing blanks are trimmed; an empty value gives npos plus 1, which is 0, so parse_octal
      // gets an empty string and refuses it.
      return parse_octal(value.substr(0, value.find_last_not_of(BLANKS) + 1));
    }
    line = end + 1;
  }
  return std::nullopt;
}

bool flags_allow_writing(unsigned flags) {
  // "0100002" parses as octal 0100002, whose access bits, 2, are O_RDWR on Linux.
  const unsigned access = flags & O_ACCMODE;
  return access == O_WRONLY || access == O_RDWR;
}

}  // namespace veldrin_desktop::write_back
