// The real window on a virtual display of its own: size and title, the page under its policy,
// command calls from the page, and the close guard; and what it keeps out: other pages, their
// calls, oversized bodies and WebKit's own menu.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "window/x_session.hpp"

namespace {

using veldrin_desktop::testing::Child;
using veldrin_desktop::testing::VirtualDisplay;
using namespace std::chrono_literals;

constexpr const char* OUR_PAGE = "veldrin://localhost/index.html";

// The probe's output, every line kept. A line is taken by the first wait that asks for it,
// whenever it came, so that lines of independent events may arrive in any order.
class Lines {
 public:
  explicit Lines(Child& child) : child_(child) {}

  std::optional<std::string> expect(const std::string& prefix,
                                    std::chrono::milliseconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (std::size_t at = 0;; ++at) {
      if (at == seen_.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto next = left.count() > 0 ? child_.line(left) : std::nullopt;
        if (!next)
          return std::nullopt;
        seen_.push_back({*next, false});
      }
      auto& [line, taken] = seen_[at];
      if (!taken && line.starts_with(prefix)) {
        taken = true;
        return line.substr(prefix.size());
      }
    }
  }
  // Every line so far that begins with `prefix`, taken or not.
  std::vector<std::string> all(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& [line, taken] : seen_) {
      if (line.starts_with(prefix))
        found.push_back(line);
    }
    return found;
  }

 private:
  Child& child_;
  std::vector<std::pair<std::string, bool>> seen_;
};

// Runs `code` in the page and waits until it has run.
void run_in_page(Child& probe, Lines& lines, const std::string& code) {
  probe.send("js " + code);
  EXPECT_EQ(lines.expect("js-"), "done") << code;
}

std::string view_address(Child& probe, Lines& lines) {
  probe.send("uri");
  return lines.expect("uri ").value_or("<no answer>");
}

// The peak memory of a process, in KiB.
long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:"))
      return std::stol(line.substr(6));
  }
  return -1;
}

// One plain request to the probe's web server, from outside the window.
void request_from_outside(int port, const std::string& path) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    ssize_t sent = write(s, request.data(), request.size());
    char reply[256];
    while (sent > 0 && read(s, reply, sizeof reply) > 0) {
    }
  }
  close(s);
}

// A drag from a window of the probe's onto the middle of the page, as a mouse makes it.
void drag_onto_page(const VirtualDisplay& display, Child& probe, Lines& lines,
                    const std::string& uri) {
  probe.send("dragsource " + uri);
  ASSERT_TRUE(lines.expect("dragsource ready"));
  std::this_thread::sleep_for(500ms);
  // The source window sits at 1000,100 (150 pixels square); the page's middle is at 460,315.
  display.x("xdotool mousemove --sync 1075 175 mousedown 1");
  for (int step = 1; step <= 20; ++step) {
    display.x("xdotool mousemove --sync " + std::to_string(1075 - step * 31) + " " +
              std::to_string(175 + step * 7));
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(300ms);
  display.x("xdotool mouseup 1");
}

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

TEST_F(WindowTest, KeepsTheViewOnOurPageAndOtherPagesFromTheHandlers) {
  Child probe({VELDRIN_WINDOW_PROBE}, {"DISPLAY=" + display_->name()});
  ASSERT_TRUE(probe.started());
  Lines lines(probe);
  auto port = lines.expect("http ");
  ASSERT_TRUE(port && *port != "0") << "the probe's web server did not start";
  ASSERT_TRUE(lines.expect("report ", 60s)) << "the page never reported";
  std::string window = x("xdotool search --name '^Veldrin$' | head -n 1");
  ASSERT_FALSE(window.empty());
  const std::string other = "http://127.0.0.1:" + *port;

  // A link that covers the whole page, clicked by the mouse.
  auto link = [](const std::string& href, const std::string& target) {
    return "var a = document.createElement('a'); a.id = 'probe-link'; a.href = '" + href +
           "'; a.target = '" + target +
           "'; a.textContent = 'x'; a.style.cssText = 'position:fixed;left:0;top:0;width:100%;"
           "height:100%;z-index:99999;display:block'; document.body.appendChild(a);";
  };
  struct Route {
    const char* name;
    std::string code;
    bool click;
  };
  const Route routes[] = {
      {"link", link(other + "/link", ""), true},
      {"link to a new window", link(other + "/new-window", "_blank"), true},
      {"location to another site", "location.href = '" + other + "/location'", false},
      {"location to a file", "location.href = 'file:///etc/hostname'", false},
      {"location to data", "location.href = 'data:text/html,other'", false},
      {"location to our page with a user part",
       "location.href = 'veldrin://user@localhost/index.html'", false},
      {"redirect to our own address", "location.href = '" + other + "/redirect'", false},
      {"frame of another site",
       "var f = document.createElement('iframe'); f.src = '" + other +
           "/frame'; document.body.appendChild(f);",
       false},
  };
  for (const Route& route : routes) {
    run_in_page(probe, lines, route.code);
    if (route.click)
      x("xdotool mousemove --window " + window + " 460 315 sleep 0.2 click 1");
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(view_address(probe, lines), OUR_PAGE) << route.name;
    run_in_page(probe, lines, "var l = document.getElementById('probe-link'); if (l) l.remove();");
  }

  // A dropped link: the window takes it (the record's dragDropEnabled), the page never sees it.
  drag_onto_page(*display_, probe, lines, other + "/drop");
  EXPECT_TRUE(lines.expect("event dragdrop")) << "the drop did not happen";
  EXPECT_EQ(view_address(probe, lines), OUR_PAGE) << "drop";

  // A frame of another origin (our page, sandboxed): no bridge, and its own call is refused.
  run_in_page(probe, lines,
              "var f = document.createElement('iframe'); f.sandbox = 'allow-scripts'; f.src = '" +
                  std::string(OUR_PAGE) + "'; document.body.appendChild(f);");
  auto frame = lines.expect("note {\"frame\":");
  ASSERT_TRUE(frame) << "the frame never reported";
  auto seen = nlohmann::json::parse(frame->substr(0, frame->size() - 1));
  EXPECT_EQ(seen.at("bridge"), "undefined");
  EXPECT_EQ(seen.at("origin"), "null");

  // No menu of WebKit's in a release build; a debug build may keep it.
  x("xdotool mousemove --window " + window + " 460 315 sleep 0.2 click 3");
  std::this_thread::sleep_for(1000ms);
  probe.send("menus");
#ifdef NDEBUG
  EXPECT_EQ(lines.expect("menus "), "0");
#else
  EXPECT_TRUE(lines.expect("menus "));
  x("xdotool key Escape");
#endif

  // The witnesses work: a call from our page reaches the handler, a request the server.
  run_in_page(probe, lines, "window.__VELDRIN_IPC__.invoke('probe_hit', {from: 'page'})");
  EXPECT_EQ(lines.expect("hit "), "{\"from\":\"page\"}");
  request_from_outside(std::stoi(*port), "/outside");
  EXPECT_EQ(lines.expect("http-hit "), "/outside");

  // Nothing of the routes above reached the other site or a handler, and the page never
  // reloaded.
  EXPECT_EQ(lines.all("http-hit "), std::vector<std::string>{"http-hit /outside"});
  EXPECT_EQ(lines.all("hit "), std::vector<std::string>{"hit {\"from\":\"page\"}"});
  EXPECT_EQ(lines.all("report ").size(), 1u);
  EXPECT_TRUE(lines.all("note {\"page\":\"dragenter\"").empty());
}

TEST_F(WindowTest, WithoutDragDropThePageGetsTheDropButStaysOnOurPage) {
  Child probe({VELDRIN_WINDOW_PROBE}, {"DISPLAY=" + display_->name(), "VELDRIN_PROBE_DRAG_DROP=0"});
  ASSERT_TRUE(probe.started());
  Lines lines(probe);
  auto port = lines.expect("http ");
  ASSERT_TRUE(port && *port != "0");
  ASSERT_TRUE(lines.expect("report ", 60s));
  drag_onto_page(*display_, probe, lines, "http://127.0.0.1:" + *port + "/drop");
  EXPECT_TRUE(lines.expect("note {\"page\":\"dragenter\"")) << "the drag never reached the page";
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(view_address(probe, lines), OUR_PAGE);
  EXPECT_TRUE(lines.all("http-hit ").empty());
  EXPECT_TRUE(lines.all("event dragdrop").empty());
}

TEST_F(WindowTest, RefusesAnOversizedBodyWithoutHoldingIt) {
  Child probe({VELDRIN_WINDOW_PROBE}, {"DISPLAY=" + display_->name()});
  ASSERT_TRUE(probe.started());
  Lines lines(probe);
  ASSERT_TRUE(lines.expect("report ", 60s));
  // WebKit itself holds a body while it hands it over; a call from another origin, refused
  // before its body is read, shows what that costs. Our own page's oversized call, read only up
  // to the bound, must cost no more than that.
  constexpr long body_kib = 64 * 1024;
  run_in_page(probe, lines,
              "var f = document.createElement('iframe'); f.sandbox = 'allow-scripts'; f.src = '" +
                  std::string(OUR_PAGE) + "#big'; document.body.appendChild(f);");
  ASSERT_TRUE(lines.expect("note {\"frame\":", 30s));
  long handed_over = peak_kib(probe.pid());
  run_in_page(probe, lines,
              "window.__VELDRIN_IPC__.invoke('probe_echo', 'x'.repeat(64 << 20)).then("
              "function () { return 'answered'; }, function (e) { return e; }).then("
              "function (r) { window.__VELDRIN_IPC__.invoke('probe_note', {big: r}); })");
  EXPECT_EQ(lines.expect("note {\"big\":", 30s), "\"the command body is larger than 4 MiB\"}");
  long read = peak_kib(probe.pid());
  EXPECT_LT(read - handed_over, body_kib / 2)
      << "peak " << handed_over << " KiB after the refused call, " << read << " KiB after ours";
  EXPECT_TRUE(lines.all("hit ").empty());
}

}  // namespace
