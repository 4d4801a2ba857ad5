// The real page as the front-end build made it: the page and the table agree on the names.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "context/embedded_assets.hpp"

namespace veldrin_desktop {
namespace {

TEST(PageAssets, IndexNamesTheStoredScriptAndStyleSheet) {
  EmbeddedAssets assets = make_embedded_assets();
  auto index = assets.get_file("/index.html");
  ASSERT_TRUE(index.has_value());
  std::string html(index->begin(), index->end());
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));

  // Group 2 is the path, so both src= script tags and href= style sheet links under
  // /assets/index-<name>.js or .css are caught.
  std::regex reference(R"re((src|href)="(/assets/index-[A-Za-z0-9_-]+\.(js|css))")re");
  int found = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference);
       it != std::sregex_iterator(); ++it) {
    std::string path = (*it)[2];
    auto file = assets.get_file(path);
    ASSERT_TRUE(file.has_value()) << path;
    EXPECT_FALSE(file->empty()) << path;
    ++found;
  }
  // Exactly one script and one style sheet are referenced, and each one resolves to a stored,
  // nonempty file.
  EXPECT_EQ(found, 2);
}

TEST(PageAssets, EveryStoredFileDecompressesInPathOrder) {
  EmbeddedAssets assets = make_embedded_assets();
  std::string previous;
  for (const AssetEntry& entry : assets.list_files()) {
    EXPECT_TRUE(entry.path.starts_with("/"));
    // previous starts empty, which sorts before any path; the strict less-than also fails on a
    // duplicate path.
    EXPECT_LT(previous, entry.path);
    previous = std::string(entry.path);
    auto file = assets.get_file(entry.path);
    ASSERT_TRUE(file.has_value()) << entry.path;
    EXPECT_GE(file->size(), 1u);
  }
  // The page sorts last because "/assets/..." is before "/index.html" ('a' comes before 'i').
  EXPECT_EQ(assets.list_files().back().path, "/index.html");
  EXPECT_EQ(assets.policy_hashes("/index.html").size(), 1u);
}

}  // namespace
}  // namespace veldrin_desktop
