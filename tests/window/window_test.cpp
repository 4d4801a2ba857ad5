// The real window on a virtual display of its own: size and title, the page under its policy,
// command calls from the page, and the close guard.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "window/x_session.hpp"

namespace {

using veldrin_desktop::testing::Child;
using veldrin_desktop::testing::VirtualDisplay;

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_ = new VirtualDisplay(); }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    if (!display_->ok())
      GTEST_SKIP() << "Xvfb could not be started";
  }

  std::string x(const std::string& command) { return display_->x(command); }

  static inline VirtualDisplay* display_ = nullptr;
};

TEST_F(WindowTest, OpensAtItsSizeServesThePageAndGuardsTheClose) {
  Child probe({VELDRIN_WINDOW_PROBE}, {"DISPLAY=" + display_->name()});
  ASSERT_TRUE(probe.started());

  // The page's calls, and what it saw: the answers, the refusals and no policy violation.
  auto report_text = probe.expect("report ", std::chrono::seconds(60));
  ASSERT_TRUE(report_text.has_value()) << "the page never reported";
  nlohmann::json report = nlohmann::json::parse(*report_text);
  const auto& answers = report.at("answers");
  EXPECT_EQ(answers.at(0).at("ok").at("busy"), false);  // job_status, through dispatch_command
  EXPECT_EQ(answers.at(0).at("ok").at("status"), "请选择镜像和目标设备。");
  EXPECT_EQ(answers.at(1), (nlohmann::json{{"ok", "Veldrin"}}));
  EXPECT_EQ(answers.at(2),
            (nlohmann::json{{"err", "Command plugin:window|set_title not allowed by ACL"}}));
  EXPECT_EQ(answers.at(3), (nlohmann::json{{"err", "Command plugin:app|version not found"}}));
  EXPECT_EQ(answers.at(4), (nlohmann::json{{"err", "Command Plugin:window|title not found"}}));
  EXPECT_EQ(answers.at(5), (nlohmann::json{{"ok", {{"text", "镜像 \"a\\b\""}}}}));
  EXPECT_EQ(report.at("violations"), nlohmann::json::array());
  EXPECT_EQ(report.at("page_rendered"), true);
  EXPECT_EQ(report.at("style_applied"), "rgb(243, 246, 251)");
  EXPECT_EQ(report.at("bridge_writable"), false);

  // Title and size, as the X server sees them.
  std::string id = x("xdotool search --name '^Veldrin$' | head -n 1");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(x("xdotool getwindowname " + id), "Veldrin");
  EXPECT_NE(x("xdotool getwindowgeometry " + id).find("Geometry: 920x630"), std::string::npos);
  std::string hints = x("xprop -id " + id + " WM_NORMAL_HINTS");
  if (!hints.empty()) {
    EXPECT_NE(hints.find("minimum size: 920 by 630"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 920 by 630"), std::string::npos) << hints;
  }

  // A resize from outside does not change the window's size.
  x("xdotool windowsize " + id + " 1200 900");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  probe.send("size");
  EXPECT_EQ(probe.expect("size ", std::chrono::seconds(10)), "920 630");

  // Closing while a job is busy is vetoed; once it is not, the window closes and the run ends.
  probe.send("busy 1");
  ASSERT_TRUE(probe.expect("ok busy 1", std::chrono::seconds(10)));
  probe.send("close");
  EXPECT_EQ(probe.expect("event close vetoed=", std::chrono::seconds(10)), "1");
  probe.send("size");
  EXPECT_EQ(probe.expect("size ", std::chrono::seconds(10)), "920 630");  // still there
  EXPECT_FALSE(x("xdotool search --name '^Veldrin$'").empty());

  probe.send("busy 0");
  ASSERT_TRUE(probe.expect("ok busy 0", std::chrono::seconds(10)));
  probe.send("close");
  EXPECT_EQ(probe.expect("event close vetoed=", std::chrono::seconds(10)), "0");
  EXPECT_TRUE(probe.expect("destroyed", std::chrono::seconds(10)));
  EXPECT_TRUE(probe.expect("ended", std::chrono::seconds(10)));
  EXPECT_EQ(probe.wait_exit(std::chrono::seconds(10)), 0);
}

}  // namespace
