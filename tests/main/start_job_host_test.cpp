// start_job's checks in their fixed order, counted in device listings, and the busy guard while
// a job's worker is held at its own listing.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {
namespace {

using nlohmann::json;

// The disk size is 1 MiB, and args() sends it as the device size.
constexpr std::uint64_t DISK_SIZE = 1 << 20;
// These are the exact refusal texts the host answers with; cases compare against them byte for
// byte.
const std::string CONFIRMATION_INVALID = "确认信息无效";
const std::string DEVICE_CHANGED = "目标磁盘状态已改变，请刷新后重试";
const std::string INVALID_MODE = "无效制作方式";
const std::string BUSY = "正在制作";
// A job shows this status from the moment it is accepted until its worker's own listing finishes.
const std::string CHECKING_STATUS =
    R"({"busy":true,"progress":0.0,"status":"正在检查设备……","error":false})";

// It tries up to 2000 times, 10 ms apart (about 20 s), returns true as soon as done holds, and
// returns false if it never does.
template <typename Predicate>
bool eventually(Predicate done) {
  for (int i = 0; i < 2000; ++i) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class StartJob : public ::testing::Test {
 protected:
  // The disk file is 1 MiB of zeros and the image is a short text. The fake lists that disk, so
  // start_job with args() passes every check.
  StartJob() {
    write_file(disk, "");
    std::filesystem::resize_file(disk, DISK_SIZE);
    write_file(image, "the image's bytes");
    list_disk();
  }

  void list_disk() { fake.list_one(disk.string(), "Fake", DISK_SIZE); }

  // Here the device is an object with path, name and size. The confirmation equals the device
  // path, which the check requires exactly.
  json args(const std::string& mode = "raw") const {
    return {{"image", image.string()},
            {"device", {{"path", disk.string()}, {"name", "Fake"}, {"size", DISK_SIZE}}},
            {"mode", mode},
            {"confirmation", disk.string()}};
  }

  HostAnswer job_status() { return host.call(host_request("job_status")); }

  // Polls until the job is no longer busy; its final status.
  std::string final_status() {
    std::string status;
    eventually([&] {
      status = job_status().text;
      return status.rfind(R"({"busy":false)", 0) == 0;
    });
    return status;
  }

  // Members are built in declaration order. disk and image need work, and host needs fake's
  // directory, so this order must stay.
  TempDir work;
  std::filesystem::path disk = work / "disk.img";
  std::filesystem::path image = work / "image.iso";
  FakePrograms fake;
  CommandHostClient host{{fake.dir()}};
};

// This is what the fake listing program prints on stdout and stderr and the code it exits with,
// for one case.
struct Listing {
  Listing(std::string stdout_text, int code = 0, std::string stderr_text = "")
      : out(std::move(stdout_text)), exit_code(code), err(std::move(stderr_text)) {}
  std::string out;
  int exit_code;
  std::string err;
};

TEST_F(StartJob, ChecksComeInTheirOrderAndARefusalChangesNothing) {
  // This is a listing record for the disk, with DeviceID, Model and Size matching what args()
  // selects.
  const Listing disk_listed{
      json{{"DeviceID", disk.string()}, {"Model", "Fake"}, {"Size", DISK_SIZE}}.dump()};
  // Each changed() case also keeps the invalid mode "RAW", so a device refusal shows the device
  // check comes before the mode check.
  auto changed = [&](const std::string& key, json value) {
    json a = args("RAW");  // a wrong mode too: the device check must hide it
    a["device"][key] = std::move(value);
    return a;
  };
  auto confirmation = [&](json a, std::string image_path, std::string device_path,
                          std::string text) {
    a["image"] = image_path;
    a["device"]["path"] = device_path;
    a["confirmation"] = text;
    return a;
  };
  const std::string d = disk.string();
  // The path in capitals shows that the path and the confirmation are compared case-sensitively.
  std::string upper = d;
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    std::string what;
    json args;
    Listing listing;
    HostAnswer expected;
    int listings;
  };
  // The listings column shows the order of the checks. Image, path and confirmation are refused
  // before any listing (0). Then one listing runs, whose failure or unreadable output is reported.
  // Then the device must match, and only after that is the mode checked.
  const std::vector<Case> cases = {
      {"image empty", confirmation(args(), "", d, d), disk_listed, err_answer(CONFIRMATION_INVALID),
       0},
      {"path and confirmation empty", confirmation(args(), image.string(), "", ""), disk_listed,
       err_answer(CONFIRMATION_INVALID), 0},
      {"confirmation in another case", confirmation(args(), image.string(), upper, d), disk_listed,
       err_answer(CONFIRMATION_INVALID), 0},
      {"confirmation with a trailing blank", confirmation(args(), image.string(), d, d + " "),
       disk_listed, err_answer(CONFIRMATION_INVALID), 0},
      {"wrong confirmation and wrong mode", confirmation(args("RAW"), image.string(), d, "x"),
       disk_listed, err_answer(CONFIRMATION_INVALID), 0},
      {"listing fails", args("RAW"), Listing{"", 1, "boom"},
       err_answer("veldrin-disk-query 失败: boom"), 1},
      {"listing not JSON", args("RAW"), Listing{"{"}, HostAnswer{false, ""}, 1},
      {"name changed", changed("name", "fake"), disk_listed, err_answer(DEVICE_CHANGED), 1},
      {"name with a trailing blank", changed("name", "Fake "), disk_listed,
       err_answer(DEVICE_CHANGED), 1},
      {"size changed", changed("size", DISK_SIZE + 1), disk_listed, err_answer(DEVICE_CHANGED), 1},
      {"no disk attached", args("RAW"), Listing{""}, err_answer(DEVICE_CHANGED), 1},
      {"mode in capitals", args("RAW"), disk_listed, err_answer(INVALID_MODE), 1},
      {"mode Windows", args("Windows"), disk_listed, err_answer(INVALID_MODE), 1},
      {"mode empty", args(""), disk_listed, err_answer(INVALID_MODE), 1},
  };

  // The status is remembered first, so that after every refusal it can be shown unchanged.
  const std::string initial = job_status().text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake's answer is set before each call, and the difference in calls() counts the listings
    // that call made.
    fake.answer(c.listing.out, c.listing.exit_code, c.listing.err);
    const int before = fake.calls();
    const HostAnswer answer = host.call(host_request("start_job", c.args));
    // An empty expected text marks the unreadable-listing case, whose message comes from the JSON
    // reader.
    if (c.expected.text.empty()) {
      // The JSON reader's own text: only its shape is ours to check.
      EXPECT_FALSE(answer.ok);
      EXPECT_NE(answer.text.find(" at line 1 column "), std::string::npos) << answer.text;
    } else {
      EXPECT_EQ(answer, c.expected);
    }
    EXPECT_EQ(fake.calls() - before, c.listings);
  }
  EXPECT_EQ(job_status().text, initial);
}

TEST_F(StartJob, ABusyJobIsLeftUntouchedAndAFailedOneMayBeFollowed) {
  // First job: held at its worker's listing (run 2), which then no longer shows the disk.
  fake.close_gate(2);
  EXPECT_EQ(host.call(host_request("start_job", args())), ok_answer("null"));
  // The answer came before the job did anything: the worker is waiting at its listing.
  ASSERT_TRUE(eventually([&] { return fake.calls() == 2; }));
  // The disk still holds only zeros, so nothing was written before the worker's check.
  EXPECT_EQ(read_file(disk), std::string(DISK_SIZE, '\0'));
  EXPECT_EQ(job_status(), ok_answer(CHECKING_STATUS));
  // The held listing will now show no disk, so the job ends in error with DEVICE_CHANGED and
  // progress 0.
  fake.answer("");
  fake.open_gate(2);
  EXPECT_EQ(final_status(),
            R"({"busy":false,"progress":0.0,"status":")" + DEVICE_CHANGED + R"(","error":true})");

  // Second job after a failed one: busy again with a clean status until its worker reports.
  list_disk();
  // accepted_listing is the number of the next start_job's own listing, and the gate holds the
  // listing right after it, the new worker's.
  const int accepted_listing = fake.calls() + 1;
  fake.close_gate(accepted_listing + 1);
  EXPECT_EQ(host.call(host_request("start_job", args())), ok_answer("null"));
  ASSERT_TRUE(eventually([&] { return fake.calls() == accepted_listing + 1; }));
  const HostAnswer running = job_status();
  EXPECT_EQ(running, ok_answer(CHECKING_STATUS));

  // While it runs: busy only after a listing, and only when every earlier check passed.
  json wrong_confirmation = args();
  wrong_confirmation["confirmation"] = "elsewhere";
  json changed_device = args("RAW");
  changed_device["device"]["size"] = 1;
  const std::vector<std::pair<json, HostAnswer>> while_busy = {
      {args(), err_answer(BUSY)},
      {args("windows"), err_answer(BUSY)},
      {wrong_confirmation, err_answer(CONFIRMATION_INVALID)},
      {changed_device, err_answer(DEVICE_CHANGED)},
      {args("RAW"), err_answer(INVALID_MODE)},
  };
  for (const auto& [call_args, expected] : while_busy) {
    SCOPED_TRACE(call_args.dump());
    EXPECT_EQ(host.call(host_request("start_job", call_args)), expected);
    // Each refusal leaves the running job's status exactly as it was.
    EXPECT_EQ(job_status(), running);
  }
  // Four of the five calls listed devices; the one with the wrong confirmation was refused before
  // its listing.
  EXPECT_EQ(fake.calls(), accepted_listing + 1 + 4);

  fake.open_gate(accepted_listing + 1);
  EXPECT_EQ(final_status(),
            R"({"busy":false,"progress":1.0,"status":"制作完成，请安全弹出设备。","error":false})");
  // 17 is the length of the image text.
  EXPECT_EQ(read_file(disk).substr(0, 17), "the image's bytes");
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace veldrin_desktop::testing
