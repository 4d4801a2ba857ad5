// One raw job end to end: accepted, polled until done, and the disk file holds the image.

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {
namespace {

using nlohmann::json;

TEST(RawJob, WritesTheImageOntoTheDiskAndReportsDone) {
  TempDir work;
  const auto disk = work / "disk.img";
  const auto image = work / "image 镜像.img";
  // 4 << 20 is a 4 MiB disk, larger than the image, so the part after the image can be checked.
  constexpr std::uint64_t disk_size = 4 << 20;
  // 5 << 19 is 2.5 MiB, and the extra 123 bytes make the size a number that is not round.
  std::string bytes((5 << 19) + 123, '\0');  // two full chunks and a part
  // The fixed seed 7 gives the same image bytes on every run.
  std::mt19937 random(7);
  for (auto& b : bytes)
    b = static_cast<char>(random());
  write_file(image, bytes);
  // The disk file starts empty and is then extended with zeros to the full disk size, so anything
  // past the image must still read as zero afterwards.
  write_file(disk, "");
  std::filesystem::resize_file(disk, disk_size);

  FakePrograms fake;
  // The fake listing reports the disk file as the device, with the same name and size the request
  // sends.
  fake.list_one(disk.string(), "Fake Disk", disk_size);
  CommandHostClient host({fake.dir()});

  // Here the device is sent as an array: path, name, size.
  const json device = json::array({disk.string(), "Fake Disk", disk_size});
  EXPECT_EQ(host.call(host_request("start_job", {{"image", image.string()},
                                                 {"device", device},
                                                 {"mode", "raw"},
                                                 {"confirmation", disk.string()}})),
            ok_answer("null"));

  std::string status;
  float last_progress = 0.0f;
  // The loop polls at most 2000 times, 5 ms apart, and stops at the first status that is no longer
  // busy. Each poll checks that there is no error and that progress never goes backwards.
  for (int poll = 0; poll < 2000; ++poll) {
    const HostAnswer answer = host.call(host_request("job_status"));
    ASSERT_TRUE(answer.ok) << answer.text;
    status = answer.text;
    const json parsed = json::parse(status);
    EXPECT_FALSE(parsed["error"].get<bool>()) << status;
    EXPECT_GE(parsed["progress"].get<float>(), last_progress) << status;
    last_progress = parsed["progress"].get<float>();
    if (!parsed["busy"].get<bool>())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status,
            R"({"busy":false,"progress":1.0,"status":"制作完成，请安全弹出设备。","error":false})");
  const std::string written = read_file(disk);
  ASSERT_EQ(written.size(), disk_size);
  EXPECT_TRUE(written.compare(0, bytes.size(), bytes) == 0);
  // Past the image's bytes, the disk must still hold only zeros up to its full size.
  EXPECT_EQ(written.find_first_not_of('\0', bytes.size()), std::string::npos);
  EXPECT_EQ(fake.calls(), 2);  // start_job's listing and the worker's re-check
  EXPECT_EQ(host.finish(), 0);
}

// The host's end of input waits for a running job, so a test may close it at any moment.
TEST(RawJob, TheHostEndsOnlyAfterTheRunningJob) {
  TempDir work;
  const auto disk = work / "disk.img";
  const auto image = work / "image.img";
  write_file(image, "written before the host ended");
  write_file(disk, "");
  std::filesystem::resize_file(disk, 1 << 20);
  FakePrograms fake;
  fake.list_one(disk.string(), "Fake", 1 << 20);
  // Gate 2 holds the second listing, the worker's re-check, so the job is still running when
  // finish closes the host's input.
  fake.close_gate(2);
  CommandHostClient host({fake.dir()});
  EXPECT_EQ(host.call(host_request("start_job",
                                   {{"image", image.string()},
                                    {"device", json::array({disk.string(), "Fake", 1 << 20})},
                                    {"mode", "raw"},
                                    {"confirmation", disk.string()}})),
            ok_answer("null"));
  // The gate opens 300 ms later, from another thread, while finish is still waiting on the host.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fake.open_gate(2);
  });
  EXPECT_EQ(host.finish(), 0);
  release.join();
  // 29 is the length of the image text, so only the bytes the job wrote are compared.
  EXPECT_EQ(read_file(disk).substr(0, 29), "written before the host ended");
}

// A file-size limit makes the write fail; the host reports that failure instead of being ended
// by the limit's signal.
TEST(RawJob, AWriteBeyondTheFileSizeLimitIsAWriteError) {
  TempDir work;
  const auto disk = work / "disk.img";
  const auto image = work / "image.img";
  constexpr std::uint64_t disk_size = 4 << 20;
  write_file(image, std::string(3 << 20, 'i'));
  write_file(disk, "");
  FakePrograms fake;
  fake.list_one(disk.string(), "Fake Disk", disk_size);

  // The host inherits the limit; this process writes nothing while it holds.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limited = old;
  // (2 << 20) + 512 is 2097664 bytes, under the 3 MiB image, so the job's write must fail part way
  // through.
  limited.rlim_cur = (2 << 20) + 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  // The host is built inside an optional so that it can start while the limit is set, and the
  // limit is restored right afterwards.
  std::optional<CommandHostClient> host;
  host.emplace(std::vector<std::filesystem::path>{fake.dir()});
  ::setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_EQ(host->call(host_request(
                "start_job", {{"image", image.string()},
                              {"device", json::array({disk.string(), "Fake Disk", disk_size})},
                              {"mode", "raw"},
                              {"confirmation", disk.string()}})),
            ok_answer("null"));
  std::string status;
  for (int poll = 0; poll < 2000; ++poll) {
    const HostAnswer answer = host->call(host_request("job_status"));
    ASSERT_TRUE(answer.ok) << answer.text;
    status = answer.text;
    if (!json::parse(status)["busy"].get<bool>())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const json last = json::parse(status);
  // The status reports 2097152 bytes (2 MiB) written before the failure, followed by the system
  // error text for EFBIG.
  EXPECT_EQ(last["status"], "写入失败（已写入 2097152 字节）: File too large (os error 27)");
  EXPECT_TRUE(last["error"].get<bool>());
  EXPECT_EQ(host->finish(), 0);
}

}  // namespace
}  // namespace veldrin_desktop::testing
