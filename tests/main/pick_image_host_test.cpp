// pick_image through the host's dialog stand-in: every outcome of a dialog, and never an error.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_host_client.hpp"

namespace veldrin_desktop::testing {
namespace {

using nlohmann::json;

std::string pick(const json& answer_key, const json& args = json::object(), bool bytes = false) {
  json extra = json::object();
  if (!answer_key.is_discarded())
    extra["answer"] = answer_key;
  if (bytes)
    extra["bytes"] = true;
  return host_request("pick_image", args, extra);
}

TEST(PickImage, AnswersThePathOrNullAndNeverRejects) {
  struct Case {
    std::string what;
    std::string request;
    HostAnswer expected;
  };
  // A discarded json stands for a dialog closed with no answer at all, which is different from
  // null, the cancelled case.
  const json no_answer(json::value_t::discarded);
  // Every outcome other than a string path comes back as ok "null", never as an error. That covers
  // null, a missing answer and the number 5. The path's backslashes and quote come back
  // JSON-escaped.
  const std::vector<Case> cases = {
      {"a chosen file", pick("/home/u/disk.iso"), ok_answer(R"("/home/u/disk.iso")")},
      {"Chinese characters and spaces", pick("/home/u/我的 镜像/Windows 11 安装.iso"),
       ok_answer(R"("/home/u/我的 镜像/Windows 11 安装.iso")")},
      {"backslashes and a quote", pick(R"(C:\镜像\a "b".img)"),
       ok_answer(R"("C:\\镜像\\a \"b\".img")")},
      {"cancelled", pick(nullptr), ok_answer("null")},
      {"closed without an answer", pick(no_answer), ok_answer("null")},
      {"the dialog's work fails", pick(5), ok_answer("null")},
      {"arguments are ignored", pick("/a.iso", {{"path", 1}}), ok_answer(R"("/a.iso")")},
      {"a bytes payload is ignored", pick("/a.iso", json::object(), true),
       ok_answer(R"("/a.iso")")},
  };
  CommandHostClient host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host.call(c.request), c.expected);
  }
  // finish ends the host and returns its exit code; 0 means it ended normally after all the calls.
  EXPECT_EQ(host.finish(), 0);
}

// All three requests are sent before any answer is read. Answers may arrive in any order, so they
// are compared as a multiset.
TEST(PickImage, TwoCallsAtOnceEachGetTheirOwnAnswer) {
  CommandHostClient host;
  host.send(pick("/first.iso"));
  host.send(pick(nullptr));
  host.send(pick("/third.iso"));
  std::multiset<std::string> answers;
  for (int i = 0; i < 3; ++i) {
    auto answer = host.next();
    ASSERT_TRUE(answer && answer->ok);
    answers.insert(answer->text);
  }
  EXPECT_EQ(answers, (std::multiset<std::string>{R"("/first.iso")", "null", R"("/third.iso")"}));
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace veldrin_desktop::testing
