/*
 * Tests the GTK shell's request helpers on inputs built in place, comparing exact strings. The
 * helpers covered are answer_page_request and page_policy, which serve embedded assets under a
 * Content-Security-Policy carrying the page's script hash, and command_name_from_path and
 * read_command_body, which percent-decode command names and read bodies within a byte limit. It
 * also covers any_case_pattern, which builds file-dialog patterns matching extensions in any
 * letter case. Changing a header, a policy order or an error message breaks these tests.
 */
#include "shell/gtk/page_response.hpp"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <string>

#include "context/app_context.hpp"
#include "context/security_policy.hpp"
#include "shell/gtk/command_request.hpp"
#include "shell/gtk/dialog_provider.hpp"

namespace veldrin_desktop::shell::gtk {
namespace {

// Returns the first header whose name matches exactly, in the same letter case. A missing header
// gives "<absent>", so the failure shows a readable value instead of an empty string.
std::string header(const PageResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name)
      return value;
  }
  return "<absent>";
}

TEST(PageResponse, ServesThePageUnderThePolicyWithTheScriptHash) {
  EmbeddedAssets assets = make_embedded_assets();
  // The expected policy puts this first hash of the page into script-src, after 'self'.
  std::string hash = assets.policy_hashes("/index.html").at(0).source;
  // The root, the file itself, and the file with a query and fragment must all answer with
  // index.html.
  for (const char* request : {"veldrin://localhost/", "veldrin://localhost/index.html",
                              "veldrin://localhost/index.html?x#y"}) {
    PageResponse response = answer_page_request(assets, CONTENT_SECURITY_POLICY, request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html");
    // The configured policy gets the hash, then the shell's three 'none' directives are appended
    // at the end.
    EXPECT_EQ(header(response, "Content-Security-Policy"),
              "default-src 'self'; style-src 'self'; script-src 'self' " + hash +
                  "; img-src 'self' asset: veldrin://localhost; connect-src ipc: ipc://localhost"
                  "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    // The body must equal the stored file byte for byte.
    EXPECT_EQ(std::string(response.body.begin(), response.body.end()), [&] {
      auto page = assets.get_file("/index.html");
      return std::string(page->begin(), page->end());
    }());
  }
}

TEST(PageResponse, ServesEachStoredFileWithItsTypeAndEveryOtherAnswerUnderThePolicyToo) {
  EmbeddedAssets assets = make_embedded_assets();
  // Every answer carries this same policy, including the 404s below.
  std::string policy = page_policy(CONTENT_SECURITY_POLICY, assets.policy_hashes("/index.html"));
  for (const AssetEntry& entry : assets.list_files()) {
    PageResponse response = answer_page_request(assets, CONTENT_SECURITY_POLICY,
                                                std::string(PAGE_ORIGIN) + std::string(entry.path));
    EXPECT_EQ(response.status, 200) << entry.path;
    // Only script and style types are checked; every other file only needs status 200 and the two
    // headers.
    if (entry.path.ends_with(".js")) {
      EXPECT_EQ(response.content_type, "text/javascript");
    } else if (entry.path.ends_with(".css")) {
      EXPECT_EQ(response.content_type, "text/css");
    }
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header(response, "Content-Security-Policy"), policy);
  }
  // Missing files, and addresses that only look like ours: a user part, a port, another host.
  for (const char* missing :
       {"veldrin://localhost/INDEX.HTML", "veldrin://localhost/assets/",
        "veldrin://localhost/nothing.js", "veldrin://user@localhost/",
        "veldrin://@localhost/index.html", "veldrin://localhost:80/index.html",
        "veldrin://localhost.evil/index.html", "veldrin://LOCALHOST/index.html",
        "ipc://localhost/index.html", "veldrin:index.html"}) {
    // Each of these must be refused with 404, still under the policy and nosniff.
    PageResponse response = answer_page_request(assets, CONTENT_SECURITY_POLICY, missing);
    EXPECT_EQ(response.status, 404) << missing;
    EXPECT_EQ(header(response, "Content-Security-Policy"), policy) << missing;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << missing;
  }
}

TEST(PagePolicy, AddsEachHashToTheDirectiveOfItsKindAndTheShellsDirectivesOnce) {
  const std::vector<CspHash> hashes = {{CspHash::Kind::Script, "'s1'"},
                                       {CspHash::Kind::Style, "'t1'"},
                                       {CspHash::Kind::Script, "'s2'"}};
  const std::string shell = "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  struct Case {
    std::string policy;
    std::vector<CspHash> hashes;
    std::string expected;
  };
  // The second case traces the rule. "default-src 'self'" has neither script-src nor style-src, so
  // script-src is created as 'self' 's1' 's2', keeping the hashes in their given order. Then
  // style-src 'self' 't1' is added, and the shell's directives come last.
  const Case cases[] = {
      {"default-src 'self'; style-src 'self'; script-src 'self'", hashes,
       "default-src 'self'; style-src 'self' 't1'; script-src 'self' 's1' 's2'" + shell},
      // A missing directive starts from default-src, so that 'self' still covers the page.
      {"default-src 'self'", hashes,
       "default-src 'self'; script-src 'self' 's1' 's2'; style-src 'self' 't1'" + shell},
      {"script-src-elem 'self'",
       {{CspHash::Kind::Script, "'s'"}},
       "script-src-elem 'self'; script-src 's'" + shell},
      // Trailing separators and blanks, empty directives, names in another letter case.
      {"script-src 'self'; ", {{CspHash::Kind::Script, "'s'"}}, "script-src 'self' 's'" + shell},
      {"default-src 'self' ;;  ",
       {{CspHash::Kind::Style, "'t'"}},
       "default-src 'self'; style-src 'self' 't'" + shell},
      {"; ;", {}, "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"Script-Src 'self'", {{CspHash::Kind::Script, "'s'"}}, "Script-Src 'self' 's'" + shell},
      // The shell's directives never replace the policy's own.
      {"base-uri 'self'; frame-ancestors x",
       {},
       "base-uri 'self'; frame-ancestors x; form-action 'none'"},
  };
  // Labelling each failure with its input policy shows which case failed.
  for (const Case& c : cases)
    EXPECT_EQ(page_policy(c.policy, c.hashes), c.expected) << c.policy;
}

TEST(CommandRequest, TakesTheNameFromThePathOnlyAsUtf8TextWithoutNul) {
  // The name is the path without its leading slash.
  EXPECT_EQ(command_name_from_path("/job_status").value(), "job_status");
  EXPECT_EQ(command_name_from_path("/plugin%3Awindow%7Ctitle").value(), "plugin:window|title");
  EXPECT_EQ(command_name_from_path("/%E9%95%9C%20x").value(), "镜 x");
  // NUL bytes, a lone 0xFF, cut-short UTF-8 sequences, bad hex, a missing slash and an empty path
  // all fail with the same message.
  for (const char* invalid : {"/%00", "/a%00b", "/%FF", "/%C3", "/%E9%95", "/%zz", "job", ""}) {
    auto name = command_name_from_path(invalid);
    ASSERT_FALSE(name) << invalid;
    EXPECT_EQ(name.error(), "the command name is not valid percent-encoded text");
  }
  // A null path is an error, not an empty name.
  EXPECT_FALSE(command_name_from_path(nullptr));
}

TEST(CommandRequest, ReadsABodyUpToTheLimitAndNoFurther) {
  // No destroy function is passed, so the stream does not own the bytes. They stay alive because
  // the read finishes before the lambda returns.
  auto read = [](const std::string& bytes, std::size_t limit) {
    GInputStream* stream = g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    auto text = read_command_body(stream, limit);
    g_object_unref(stream);
    return text;
  };
  const std::string big(MAX_COMMAND_BODY, 'x');
  // A body of exactly the limit is accepted, and one more byte is refused.
  EXPECT_EQ(read(big, MAX_COMMAND_BODY).value().size(), MAX_COMMAND_BODY);
  auto over = read(big + "x", MAX_COMMAND_BODY);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the command body is larger than 4 MiB");
  // The 7-byte JSON fits a limit of 7 but not a limit of 6.
  EXPECT_EQ(read("{\"a\":1}", 7).value(), "{\"a\":1}");
  EXPECT_FALSE(read("{\"a\":1}", 6));
  // A null stream reads as an empty body.
  EXPECT_EQ(read_command_body(nullptr, 0).value(), "");

  // A read that fails is an error, not an empty or cut-short body: a folder cannot be read.
  int folder = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  // With TRUE the stream closes the descriptor when it is finalised, so the unref below releases
  // it.
  GInputStream* broken = g_unix_input_stream_new(folder, TRUE);
  auto failed = read_command_body(broken, MAX_COMMAND_BODY);
  g_object_unref(broken);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("the command body could not be read: ")) << failed.error();
}

TEST(DialogFilter, MatchesEachExtensionInAnyLetterCase) {
  // Each letter becomes a bracket with both of its cases, and the dot stays as it is, so "iso"
  // gives "*.[iI][sS][oO]". A non-letter such as "*" is bracketed alone, so it matches only a
  // literal star.
  EXPECT_EQ(any_case_pattern("iso"), "*.[iI][sS][oO]");
  EXPECT_EQ(any_case_pattern("img"), "*.[iI][mM][gG]");
  EXPECT_EQ(any_case_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(any_case_pattern("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace veldrin_desktop::shell::gtk
