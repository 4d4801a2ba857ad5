#include "context/glob_pattern.hpp"

#include <cstddef>

namespace veldrin_desktop {

Outcome<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  std::vector<Token> tokens;
  tokens.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\') {
      if (i + 1 == pattern.size()) {
        return fail("pattern ends with an escape: " + std::string(pattern));
      }
      tokens.push_back({Kind::Literal, pattern[++i]});
    } else if (c == '*') {
      // Runs of stars match the same texts as one star.
      if (tokens.empty() || tokens.back().kind != Kind::AnyRun)
        tokens.push_back({Kind::AnyRun, 0});
    } else if (c == '?') {
      tokens.push_back({Kind::AnyOne, 0});
    } else {
      tokens.push_back({Kind::Literal, c});
    }
  }
  return GlobPattern(std::string(pattern), std::move(tokens));
}

bool GlobPattern::matches(std::string_view text) const {
  // Greedy matching with one backtrack point, the last star: linear for patterns without stars
  // and quadratic at worst, which labels never approach.
  std::size_t t = 0, p = 0;
  std::size_t star = tokens_.size(), star_text = 0;
  while (t < text.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Kind::AnyRun) {
      star = p++;
      star_text = t;
    } else if (p < tokens_.size() &&
               (tokens_[p].kind == Kind::AnyOne || tokens_[p].literal == text[t])) {
      ++p;
      ++t;
    } else if (star != tokens_.size()) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Kind::AnyRun)
    ++p;
  return p == tokens_.size();
}

}  // namespace veldrin_desktop
