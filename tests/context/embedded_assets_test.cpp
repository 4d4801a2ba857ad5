/*
 * Tests the compressed asset store against the fixture page under VELDRIN_FIXTURE_PAGE. get_file
 * decompresses a stored stream and returns its bytes only for an exact path, and list_files
 * exposes the compressed streams themselves in table order. policy_hashes gives the global
 * initialization-script hash first, then any hashes kept for that page. Streams that are
 * truncated, have trailing bytes or are not a stream at all give no file.
 */
#include "context/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "context/initialization_script.hpp"
#include "context/tools/sha256_source.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop {
namespace {

// Stored paths start with '/', so they are appended to the fixture root as they are.
std::string fixture_file(const std::string& relative) {
  return testing::read_file(std::string(VELDRIN_FIXTURE_PAGE) + relative);
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Listed in the order the asset table keeps them; the list_files test compares index by index.
const char* const kStored[] = {"/assets/index-Fx1.js", "/assets/index-Fx2.css", "/index.html"};

TEST(EmbeddedAssets, GetFileGivesEachStoredFileDecompressed) {
  EmbeddedAssets assets = make_embedded_assets();
  for (const char* path : kStored) {
    auto bytes = assets.get_file(path);
    ASSERT_TRUE(bytes.has_value()) << path;
    EXPECT_EQ(as_text(*bytes), fixture_file(path)) << path;
  }
  EXPECT_TRUE(as_text(*assets.get_file("/index.html")).starts_with("<!DOCTYPE html>"));
}

TEST(EmbeddedAssets, GetFileComparesThePathExactly) {
  EmbeddedAssets assets = make_embedded_assets();
  // Each path is a near miss of a stored one (case, trailing or doubled slash, "./", trailing
  // space, a bare folder), and none of them is normalized into a match.
  for (const char* path : {"/", "", "index.html", "/INDEX.HTML", "/Index.html", "/index.html/",
                           "//index.html", "/./index.html", "/index.html ", "/assets/"}) {
    EXPECT_FALSE(assets.get_file(path).has_value()) << '"' << path << '"';
  }
}

TEST(EmbeddedAssets, ListFilesGivesTheStoredStreamsInTableOrder) {
  EmbeddedAssets assets = make_embedded_assets();
  const auto& files = assets.list_files();
  ASSERT_EQ(files.size(), std::size(kStored));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, kStored[i]);
    // The bytes are the compressed stream, not the file.
    EXPECT_NE(std::string(files[i].stored.begin(), files[i].stored.end()),
              fixture_file(kStored[i]));
    EXPECT_FALSE(files[i].stored.empty());
  }
}

// Known digests, so that the shared hash function is checked on its own and not against itself.
TEST(Sha256Source, IsTheBase64DigestQuotedAsAPolicySource) {
  // The source is the 32-byte digest in base64, after "sha256-", inside single quotes.
  EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(EmbeddedAssets, PolicyHashesAreTheScriptHashForEveryPath) {
  EmbeddedAssets assets = make_embedded_assets();
  // "/nothing" and "index.html" are not stored, yet they still get the global hash, so the hash
  // list does not depend on the file existing.
  for (const char* path : {"/index.html", "/assets/index-Fx1.js", "/nothing", "index.html"}) {
    auto hashes = assets.policy_hashes(path);
    ASSERT_EQ(hashes.size(), 1u) << path;
    EXPECT_EQ(hashes[0].kind, CspHash::Kind::Script);
    EXPECT_EQ(hashes[0].source, sha256_source(initialization_script()));
    // 53 characters: 8 for "'sha256-", 44 for the base64 of 32 bytes, and 1 for the closing quote.
    EXPECT_EQ(hashes[0].source.size(), 53u);
  }
}

TEST(EmbeddedAssets, PageHashesFollowTheGlobalOnesForTheirPageOnly) {
  static const std::uint8_t empty_stream[] = {0x06};  // a Brotli stream of no bytes
  // The constructor takes the files, the global hashes and the per-page hashes, in that order.
  EmbeddedAssets assets({{"/a.html", empty_stream}}, {{CspHash::Kind::Script, "'g'"}},
                        {{"/a.html", {{CspHash::Kind::Style, "'p'"}}}});
  auto page = assets.policy_hashes("/a.html");
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].source, "'g'");
  EXPECT_EQ(page[1].source, "'p'");
  EXPECT_EQ(page[1].kind, CspHash::Kind::Style);
  // The per-page lookup is exact: "/A.html" gets only the global hash.
  EXPECT_EQ(assets.policy_hashes("/A.html").size(), 1u);
  // A valid stream of no bytes decompresses to an empty vector, which is not the same as no file.
  EXPECT_EQ(assets.get_file("/a.html"), std::vector<std::uint8_t>{});
}

TEST(EmbeddedAssets, AStreamThatDoesNotDecompressGivesNone) {
  EmbeddedAssets real = make_embedded_assets();
  // The last stored stream (the page) is known to decompress, so it is corrupted in two ways
  // below.
  std::span<const std::uint8_t> good = real.list_files().back().stored;
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<std::uint8_t> trailing(good.begin(), good.end());
  // A single zero after a complete stream is enough to make it refused.
  trailing.push_back(0);
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x13, 0x37};
  EmbeddedAssets broken({{"/truncated", truncated}, {"/trailing", trailing}, {"/garbage", garbage}},
                        {}, {});
  for (const char* path : {"/truncated", "/trailing", "/garbage"}) {
    EXPECT_FALSE(broken.get_file(path).has_value()) << path;
  }
}

}  // namespace
}  // namespace veldrin_desktop
