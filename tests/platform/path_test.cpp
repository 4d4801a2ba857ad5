/*
 * Checks the path helpers: path_extension takes the text after the last dot of the final
 * component, path_join keeps an absolute second part, and current_directory must match getcwd.
 */
#include "platform/path.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace veldrin_desktop {
namespace {

TEST(PathExtension, IsTheTextAfterTheLastDotOfTheFinalComponent) {
  // "..iso" gives "iso" while ".iso" gives none, so only a single leading dot marks a name without
  // an extension; "win." gives an empty extension, which differs from none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/x/win.iso", "iso"},
      {"win.ISO", "ISO"},
      {"a.b/win.iso.img", "img"},
      {"/x/.iso", std::nullopt},
      {"/x.iso/win", std::nullopt},
      {"noext", std::nullopt},
      {"..", std::nullopt},
      {"win.", ""},
      {"..iso", "iso"},
  };
  for (const auto& [path, extension] : cases) {
    auto got = path_extension(path);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, extension) << path;
  }
}

TEST(PathJoin, JoinsRelativeAndKeepsAbsolute) {
  EXPECT_EQ(path_join("/home/u", "a.iso"), "/home/u/a.iso");
  EXPECT_EQ(path_join("/", "a.iso"), "/a.iso");
  EXPECT_EQ(path_join("/home/u", "/b.iso"), "/b.iso");
  EXPECT_TRUE(path_is_absolute("/b"));
  EXPECT_FALSE(path_is_absolute("b/c"));
  auto cwd = current_directory();
  ASSERT_TRUE(cwd.ok());
  char buffer[4096];
  EXPECT_EQ(*cwd, ::getcwd(buffer, sizeof buffer));
}

}  // namespace
}  // namespace veldrin_desktop
