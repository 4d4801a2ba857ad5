#pragma once

// A compiled glob pattern over labels: "*" matches any run of characters, "?" any one character,
// and a backslash takes the next character literally. Everything else matches itself, byte for
// byte.

#include <string>
#include <string_view>
#include <vector>

#include "platform/outcome.hpp"

namespace veldrin_desktop {

class GlobPattern {
 public:
  // Fails on a trailing backslash, which escapes nothing.
  static Outcome<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  enum class Kind { Literal, AnyOne, AnyRun };
  struct Token {
    Kind kind;
    char literal;
  };

  GlobPattern(std::string text, std::vector<Token> tokens)
      : text_(std::move(text)), tokens_(std::move(tokens)) {}

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace veldrin_desktop
