// The real program as a user drives it, on a virtual display of its own: pick an image in the
// GTK file chooser, start a raw job from the page and confirm the erase; the image lands on a
// regular file that stands in for the USB disk. While the job is held busy a close request
// leaves the window open; once the job is over the same request closes it and the program ends.
//
// The page is found on screenshots by the colours of its style sheet (exact on a 24-bit display
// at scale 1), not by coordinates, so fonts and layout details do not move the clicks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"
#include "window/x_session.hpp"

namespace veldrin_desktop::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t HEADER = 0xe7eef8;          // the header band, undimmed
constexpr std::uint32_t CONTROL_BORDER = 0xd5deea;  // buttons and the device list, at rest
constexpr std::uint32_t PRIMARY = 0x1d66d6;         // an enabled primary button; the progress bar

struct Point {
  int x = 0, y = 0;
};

// A window's pixels, as `import` gives them in binary PPM.
struct Shot {
  int width = 0, height = 0;
  std::string rgb;

  bool ok() const { return width > 0 && rgb.size() == std::size_t(width) * height * 3; }
  std::uint32_t at(int x, int y) const {
    const auto* p =
        reinterpret_cast<const unsigned char*>(rgb.data()) + (std::size_t(y) * width + x) * 3;
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
};

Shot parse_ppm(const std::string& bytes) {
  Shot shot;
  std::size_t at = 0;
  auto field = [&]() -> std::string {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n')
          ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
    std::size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
      ++at;
    return bytes.substr(start, at - start);
  };
  if (field() != "P6")
    return shot;
  int width = std::atoi(field().c_str()), height = std::atoi(field().c_str());
  if (field() != "255" || at >= bytes.size())
    return shot;
  shot.width = width;
  shot.height = height;
  shot.rgb = bytes.substr(at + 1);
  return shot;
}

// Rows of a region in which many pixels have exactly one colour, merged into bands.
struct Band {
  int top = 0, bottom = 0, left = 0, right = 0;
  int height() const { return bottom - top + 1; }
  int width() const { return right - left + 1; }
  Point centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

std::vector<Band> bands_of(const Shot& shot, std::uint32_t colour, int x_from, int x_to,
                           int min_pixels) {
  std::vector<Band> bands;
  bool open = false;
  for (int y = 0; y < shot.height; ++y) {
    int count = 0, left = x_to, right = x_from;
    for (int x = x_from; x < x_to; ++x) {
      if (shot.at(x, y) == colour) {
        ++count;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    if (count < min_pixels) {
      open = false;
      continue;
    }
    if (!open)
      bands.push_back({y, y, left, right});
    Band& band = bands.back();
    band.bottom = y;
    band.left = std::min(band.left, left);
    band.right = std::max(band.right, right);
    open = true;
  }
  return bands;
}

// The image card's button: the first bordered control down the middle of the left column (the
// header's buttons sit at the right end).
std::optional<Point> choose_button(const Shot& shot) {
  const int x = shot.width / 4;
  std::vector<int> borders;
  for (int y = 0; y < shot.height && borders.size() < 2; ++y) {
    if (shot.at(x, y) == CONTROL_BORDER && (borders.empty() || y > borders.back() + 8))
      borders.push_back(y);
  }
  if (borders.size() < 2)
    return std::nullopt;
  return Point{x, (borders[0] + borders[1]) / 2};
}

bool dimmed(const Shot& shot) {
  return shot.at(2, 2) != HEADER;
}

// The Start button while enabled: the lowest tall primary band of the summary column.
std::optional<Band> start_button(const Shot& shot) {
  if (dimmed(shot))
    return std::nullopt;
  auto bands = bands_of(shot, PRIMARY, shot.width / 2, shot.width, 100);
  if (bands.empty() || bands.back().height() < 20)
    return std::nullopt;
  return bands.back();
}

// Finished: Start enabled again, and above it a progress bar filled across the column.
bool shows_finished(const Shot& shot) {
  auto start = start_button(shot);
  if (!start)
    return false;
  for (const Band& band : bands_of(shot, PRIMARY, shot.width / 2, shot.width, 100)) {
    if (band.bottom < start->top && band.height() <= 12 && band.width() * 10 >= start->width() * 9)
      return true;
  }
  return false;
}

// Running: no dialog, and Start disabled.
bool shows_running(const Shot& shot) {
  return !dimmed(shot) && !start_button(shot) && choose_button(shot);
}

// The confirm dialog's primary button: under the dimming overlay, the one place left in the
// exact primary colour.
std::optional<Point> erase_button(const Shot& shot) {
  if (!dimmed(shot))
    return std::nullopt;
  auto bands = bands_of(shot, PRIMARY, 0, shot.width, 20);
  if (bands.size() != 1 || bands[0].height() < 20 || bands[0].width() < 40)
    return std::nullopt;
  return bands[0].centre();
}

std::string random_bytes(std::size_t size) {
  std::mt19937 generate(20260101);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(generate() & 0xff);
  return bytes;
}

std::string repeat_to(const std::string& pattern, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size)
    bytes += pattern;
  bytes.resize(size);
  return bytes;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    if (end > start)
      out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Polls `done` every 200 ms until it holds or `limit` has passed.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    if (done())
      return true;
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(200ms);
  }
}

// Opens a fake's gate once; at the latest when the test stops early, so that no run is left
// waiting at it.
class GateOpener {
 public:
  GateOpener(const FakePrograms& fake, int run) : fake_(fake), run_(run) {}
  ~GateOpener() { open(); }
  void open() {
    if (!opened_ && fake_.calls() >= run_)
      fake_.open_gate(run_);
    opened_ = true;
  }

 private:
  const FakePrograms& fake_;
  int run_;
  bool opened_ = false;
};

class UserJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_.ok())
      GTEST_SKIP() << "Xvfb could not be started";
    std::filesystem::remove_all(artifacts_);
    std::filesystem::create_directories(artifacts_);
  }

  std::string x(const std::string& command) const { return display_.x(command); }

  Shot shoot() const {
    auto ppm = work_ / "shot.ppm";
    std::filesystem::remove(ppm);
    x("import -window " + window_ + " -depth 8 ppm:" + ppm.string());
    return parse_ppm(read_file(ppm));
  }
  // Keeps the last screenshot as a PNG among the build's test artifacts.
  void keep(const std::string& name) const {
    x("convert " + (work_ / "shot.ppm").string() + " " + (artifacts_ / (name + ".png")).string());
  }
  void keep_screen(const std::string& name) const {
    x("import -window root " + (artifacts_ / (name + ".png")).string());
  }
  // Waits for a screenshot of which `found` gives something; keeps the last one on failure.
  template <typename Found>
  auto wait_for_shot(Found found, std::chrono::milliseconds limit, const std::string& name) {
    decltype(found(Shot{})) result{};
    bool seen = wait_until(
        [&] {
          Shot shot = shoot();
          if (shot.ok())
            result = found(shot);
          return bool(result);
        },
        limit);
    keep(seen ? name : name + "-not-seen");
    if (!seen)
      keep_screen(name + "-not-seen-screen");
    return result;
  }

  // Clicks, then leaves the pointer off every control (between the columns, at the bottom), so
  // that no hover colour stays on the page.
  void click(Point at) const {
    x("xdotool mousemove --window " + window_ + " --sync " + std::to_string(at.x) + " " +
      std::to_string(at.y) + " click 1");
    x("xdotool mousemove --window " + window_ + " --sync 460 622");
  }

  // Top-level windows of the program that are on screen.
  std::vector<std::string> windows_of(const Child& program) const {
    return lines(x("xdotool search --onlyvisible --pid " + std::to_string(program.pid())));
  }
  bool window_open(const Child& program) const {
    auto shown = windows_of(program);
    return std::find(shown.begin(), shown.end(), window_) != shown.end();
  }

  VirtualDisplay display_;
  TempDir work_dir_;
  std::filesystem::path work_ = work_dir_.path();
  std::filesystem::path artifacts_ = std::filesystem::path(VELDRIN_TEST_ARTIFACTS) / "user_journey";
  std::string window_;
};

TEST_F(UserJourney, WritesTheChosenImageOntoTheDiskAndKeepsTheWindowWhileBusy) {
  constexpr std::uint64_t DISK_SIZE = 8 << 20;
  const std::string image = random_bytes((5 << 20) / 2);  // several 1 MiB chunks
  const std::string old_disk = repeat_to("old bytes of the stick ", DISK_SIZE);
  const std::string image_path = work_dir_.write("image.iso", image);
  const std::string disk_path = work_dir_.write("stick.bin", old_disk);

  FakePrograms fake(work_dir_);
  fake.list_one(disk_path, "Stick", DISK_SIZE);
  PathFirst path_first(work_);
  // The program reads no variables of its own; these keep GTK's and WebKit's settings, recent
  // files and caches inside the test's folder.
  std::vector<std::string> env = {"DISPLAY=" + display_.name(), "GSETTINGS_BACKEND=memory"};
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    env.push_back(std::string(name) + "=" + (work_ / "home").string());
  Child program({VELDRIN_PROGRAM}, env);
  ASSERT_TRUE(program.started());

  ASSERT_TRUE(wait_until(
      [&] {
        window_ = x("xdotool search --onlyvisible --name '^Veldrin$' | head -n 1");
        return !window_.empty() || !program.running();
      },
      60s));
  ASSERT_FALSE(window_.empty()) << "the program ended before its window opened";

  // 1. The page is up: choose the image in the file chooser, by its location entry.
  auto choose = wait_for_shot(choose_button, 60s, "1-page");
  ASSERT_TRUE(choose) << "the page never showed its image button";
  click(*choose);
  std::string chooser;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const std::string& id : windows_of(program)) {
          if (id != window_)
            chooser = id;
        }
        return !chooser.empty();
      },
      30s))
      << "no file chooser opened";
  // The pointer goes off both windows: a key that arrives after the chooser has gone then
  // reaches the bare screen, never a control of the page.
  x("xdotool mousemove --sync 1270 790");
  const auto type_path = [&] {
    x("xdotool windowfocus --sync " + chooser + " key --clearmodifiers ctrl+l ctrl+a");
    x("xdotool type --delay 20 '" + image_path + "'");
  };
  type_path();
  keep_screen("2-file-chooser");
  // Enter accepts the typed path. On a busy machine the location entry's completion popup can
  // take that key for itself, and keys sent while the chooser is still being realised are lost;
  // so while it stays open, Enter is given again, into the chooser only, and every other time the
  // path is typed afresh before it.
  auto next_enter = Clock::now();
  int enters = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        auto shown = windows_of(program);
        if (std::find(shown.begin(), shown.end(), chooser) == shown.end())
          return true;
        if (Clock::now() >= next_enter) {
          if (enters++ % 2 == 1)
            type_path();
          x("xdotool windowfocus --sync " + chooser + " key --clearmodifiers Return");
          next_enter = Clock::now() + 2s;
        }
        return false;
      },
      30s))
      << "the file chooser did not take the typed path";

  // With the one listed device selected and an image chosen, Start is enabled.
  auto start = wait_for_shot(start_button, 30s, "3-image-chosen");
  ASSERT_TRUE(start) << "Start never became enabled after the image was chosen";

  // 2. Start, confirm the erase. The worker's re-check of the device (two listings after the
  // page's: start_job's own, then the worker's) waits at a gate, which holds the job busy.
  const int worker_listing = fake.calls() + 2;
  fake.close_gate(worker_listing);
  GateOpener gate(fake, worker_listing);
  click(start->centre());
  auto erase = wait_for_shot(erase_button, 30s, "4-confirm");
  ASSERT_TRUE(erase) << "the confirm dialog did not open";
  click(*erase);
  ASSERT_TRUE(wait_until([&] { return fake.calls() >= worker_listing; }, 30s))
      << "the job never re-checked the device";
  ASSERT_TRUE(wait_for_shot(shows_running, 30s, "5-running"));

  // 3. A close request while busy leaves the window open.
  ASSERT_TRUE(send_close_request(display_.name(), std::stoul(window_)));
  EXPECT_FALSE(wait_until([&] { return !window_open(program) || !program.running(); }, 1500ms))
      << "the window closed while the job was busy";

  // 4. The job goes on: the image at offset 0, the rest of the disk as it was.
  gate.open();
  std::string disk;
  EXPECT_TRUE(wait_until(
      [&] {
        disk = read_file(disk_path);
        return disk.size() == DISK_SIZE && disk.compare(0, image.size(), image) == 0;
      },
      60s))
      << "the image never reached the disk";
  ASSERT_EQ(disk.size(), DISK_SIZE);
  EXPECT_TRUE(disk.compare(image.size(), std::string::npos, old_disk, image.size()) == 0)
      << "bytes past the image changed";
  EXPECT_TRUE(wait_for_shot(shows_finished, 30s, "6-finished"))
      << "the page never showed the finished job";
  // The request made while busy was refused, not merely late.
  EXPECT_TRUE(window_open(program));
  EXPECT_TRUE(program.running());

  // 5. Now a close request closes the window and the program ends well.
  ASSERT_TRUE(send_close_request(display_.name(), std::stoul(window_)));
  EXPECT_EQ(program.wait_exit(30s), 0);
  EXPECT_FALSE(window_open(program));
}

}  // namespace
}  // namespace veldrin_desktop::testing
