#include "shell/gtk/page_response.hpp"

#include <gtest/gtest.h>

#include "context/app_context.hpp"
#include "context/security_policy.hpp"
#include "shell/gtk/dialog_provider.hpp"

namespace veldrin_desktop::shell::gtk {
namespace {

std::string header(const PageResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name)
      return value;
  }
  return "<absent>";
}

TEST(PageResponse, ServesThePageUnderThePolicyWithTheScriptHash) {
  EmbeddedAssets assets = make_embedded_assets();
  std::string hash = assets.policy_hashes("/index.html").at(0).source;
  for (const char* request : {"/", "/index.html"}) {
    PageResponse response = serve_page_file(assets, CONTENT_SECURITY_POLICY, request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    EXPECT_EQ(header(response, "Content-Security-Policy"),
              "default-src 'self'; style-src 'self'; script-src 'self' " + hash +
                  "; img-src 'self' asset: veldrin://localhost; connect-src ipc: ipc://localhost");
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), [&] {
      auto page = assets.get_file("/index.html");
      return std::string(page->begin(), page->end());
    }());
  }
}

TEST(PageResponse, ServesEachStoredFileWithItsTypeAndRefusesOthers) {
  EmbeddedAssets assets = make_embedded_assets();
  for (const AssetEntry& entry : assets.list_files()) {
    PageResponse response = serve_page_file(assets, CONTENT_SECURITY_POLICY, entry.path);
    EXPECT_EQ(response.status, 200) << entry.path;
    if (entry.path.ends_with(".js")) {
      EXPECT_EQ(response.content_type, "text/javascript");
    } else if (entry.path.ends_with(".css")) {
      EXPECT_EQ(response.content_type, "text/css");
    }
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
  }
  for (const char* missing : {"/INDEX.HTML", "/assets/", "/nothing.js", "index.html"}) {
    PageResponse response = serve_page_file(assets, CONTENT_SECURITY_POLICY, missing);
    EXPECT_EQ(response.status, 404) << missing;
    EXPECT_EQ(header(response, "Content-Security-Policy"), "<absent>");
  }
}

TEST(PagePolicy, AddsEachHashToTheDirectiveOfItsKind) {
  std::vector<CspHash> hashes = {{CspHash::Kind::Script, "'s1'"},
                                 {CspHash::Kind::Style, "'t1'"},
                                 {CspHash::Kind::Script, "'s2'"}};
  EXPECT_EQ(page_policy("default-src 'self'; style-src 'self'; script-src 'self'", hashes),
            "default-src 'self'; style-src 'self' 't1'; script-src 'self' 's1' 's2'");
  EXPECT_EQ(page_policy("default-src 'self'", hashes),
            "default-src 'self'; script-src 's1' 's2'; style-src 't1'");
  EXPECT_EQ(page_policy("script-src-elem 'self'", {{CspHash::Kind::Script, "'s'"}}),
            "script-src-elem 'self'; script-src 's'");
  EXPECT_EQ(page_policy("script-src 'self'", {}), "script-src 'self'");
}

TEST(DialogFilter, MatchesEachExtensionInAnyLetterCase) {
  EXPECT_EQ(any_case_pattern("iso"), "*.[iI][sS][oO]");
  EXPECT_EQ(any_case_pattern("img"), "*.[iI][mM][gG]");
  EXPECT_EQ(any_case_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(any_case_pattern("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace veldrin_desktop::shell::gtk
