/*
 * Checks that a compiled GlobPattern matches the whole text, case-sensitively: '*' spans any run
 * of characters including none, '?' exactly one, and a backslash makes the next character literal.
 * Compiling fails when a backslash has nothing after it.
 */
#include "context/glob_pattern.hpp"

#include <gtest/gtest.h>

namespace veldrin_desktop {
namespace {

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// Lets gtest name each parameter as "pattern ~ text" in its output instead of dumping the struct's
// bytes.
void PrintTo(const GlobCase& c, std::ostream* os) {
  *os << c.pattern << " ~ " << c.text;
}

class GlobPatternTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobPatternTest, MatchesLikeAGlob) {
  const GlobCase& c = GetParam();
  auto compiled = GlobPattern::compile(c.pattern);
  // compile returns an Outcome, so a refused pattern stops here before the value is used.
  ASSERT_TRUE(compiled.ok());
  EXPECT_EQ(compiled->matches(c.text), c.matches) << c.pattern << " vs " << c.text;
}

// "*a*b" against "xaxbxab" needs the first '*' to give up its shortest match; "m?n" fails on
// "main" because '?' takes exactly one character.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlobPatternTest,
    ::testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                      GlobCase{"main", "main2", false}, GlobCase{"main", "mai", false},
                      GlobCase{"main", "", false}, GlobCase{"*", "", true},
                      GlobCase{"m*n", "main", true}, GlobCase{"m*n", "mainx", false},
                      GlobCase{"*a*b", "xaxbxab", true}, GlobCase{"m??n", "main", true},
                      GlobCase{"m?n", "main", false}, GlobCase{"\\*", "*", true},
                      GlobCase{"\\*", "x", false}));

TEST(GlobPatternCompile, RefusesATrailingEscape) {
  EXPECT_FALSE(GlobPattern::compile("main\\").ok());
}

}  // namespace
}  // namespace veldrin_desktop
