#pragma once

// Fills the "{}" placeholders of a catalogue text, left to right. The toolchain has no
// std::format yet, and the catalogue needs nothing beyond plain substitution.

#include <string>
#include <string_view>
#include <type_traits>

namespace veldrin_desktop {

namespace format_detail {

inline void append_piece(std::string& out, std::string_view text) {
  out.append(text);
}
inline void append_piece(std::string& out, const char* text) {
  out.append(text);
}
inline void append_piece(std::string& out, const std::string& text) {
  out.append(text);
}

template <typename N,
          typename = std::enable_if_t<std::is_integral_v<N> && !std::is_same_v<N, bool> &&
                                      !std::is_same_v<N, char>>>
void append_piece(std::string& out, N number) {
  out.append(std::to_string(number));
}

}  // namespace format_detail

template <typename... Args>
std::string format_text(std::string_view pattern, const Args&... args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto next = [&](const auto& arg) {
    auto at = pattern.find("{}");
    if (at == std::string_view::npos)
      return;
    out.append(pattern.substr(0, at));
    format_detail::append_piece(out, arg);
    pattern.remove_prefix(at + 2);
  };
  (next(args), ...);
  out.append(pattern);
  return out;
}

}  // namespace veldrin_desktop
