// The job status record on the wire, and the two commands that refuse once its lock is poisoned.

#include "main/job_status_command.hpp"

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "main/app_main.hpp"
#include "main/selected_device.hpp"
#include "main/start_job.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop {
namespace {

// Only the fields the JSON cases vary are parameters, and busy defaults to true. For example,
// status_with(0.5f) gives {"busy":true,"progress":0.5,"status":"s","error":false}.
JobStatus status_with(float progress, std::string text = "s", bool busy = true,
                      bool error = false) {
  JobStatus status;
  status.busy = busy;
  status.progress = progress;
  status.status = std::move(text);
  status.error = error;
  return status;
}

TEST(JobStatusJson, ByteForByte) {
  const std::pair<JobStatus, std::string> cases[] = {
      {JobStatus{},
       R"({"busy":false,"progress":0.0,"status":"请选择镜像和目标设备。","error":false})"},
      {status_with(0.5f), R"({"busy":true,"progress":0.5,"status":"s","error":false})"},
      {status_with(1.0f / 3.0f),
       R"({"busy":true,"progress":0.33333334,"status":"s","error":false})"},
      {status_with(4.7683716e-7f),
       R"({"busy":true,"progress":4.7683716e-7,"status":"s","error":false})"},
      {status_with(1e13f), R"({"busy":true,"progress":1e+13,"status":"s","error":false})"},
      {status_with(std::numeric_limits<float>::quiet_NaN()),
       R"({"busy":true,"progress":null,"status":"s","error":false})"},
      {status_with(std::numeric_limits<float>::infinity()),
       R"({"busy":true,"progress":null,"status":"s","error":false})"},
      {status_with(0.0f, "安装盘制作失败：1 第一行\n第二行 \"引号\" C:\\path\t/", false, true),
       R"({"busy":false,"progress":0.0,"status":"安装盘制作失败：1 第一行\n第二行 \"引号\" C:\\path\t/","error":true})"},
      {status_with(0.0f, std::string("\x01\x1f", 2)),
       R"({"busy":true,"progress":0.0,"status":"\u0001\u001f","error":false})"},
  };
  for (const auto& [status, text] : cases)
    EXPECT_EQ(job_status_to_json(status), text);
}

// job_status returns a copy of the record taken under its lock, so the fields set here must come
// back unchanged.
TEST(JobStatusCommand, CopiesTheRecord) {
  Shared shared = make_shared_state();
  {
    auto job = shared.job->lock();
    job->busy = true;
    job->progress = 0.25f;
    job->status = "正在写入镜像，请勿拔出设备……";
  }
  auto copy = job_status(shared);
  ASSERT_TRUE(copy.ok());
  EXPECT_TRUE(copy->busy);
  EXPECT_EQ(copy->progress, 0.25f);
  EXPECT_EQ(copy->status, "正在写入镜像，请勿拔出设备……");
  EXPECT_FALSE(copy->error);
}

// The guard is still held when the exception leaves the block, and the next test relies on that to
// leave the lock poisoned. The exception is caught here so that only the lock's state carries on.
void poison(const Shared& shared) {
  try {
    auto job = shared.job->lock();
    job->status = "half-written";
    throw std::runtime_error("a holder ended abnormally");
  } catch (const std::runtime_error&) {
  }
}

// start_job reaches the lock only after its listing, so the listed disk must match.
TEST(PoisonedLock, JobStatusAndStartJobAnswerStateUnavailable) {
  // The fake listing shows the same disk the start_job calls select, so start_job passes its
  // device check and gets as far as the lock.
  testing::FakePrograms fake;
  fake.list_one("/dev/fake", "Fake", 1024);
  testing::PathFirst path_first{fake.dir()};

  Shared shared = make_shared_state();
  poison(shared);
  // The loop runs twice to show that a refusal does not clear the poisoned state.
  for (int twice = 0; twice < 2; ++twice) {
    auto status = job_status(shared);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "任务状态不可用");
    auto started = start_job("/tmp/a.iso", SelectedDevice{"/dev/fake", "Fake", 1024}, "raw",
                             "/dev/fake", shared);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "任务状态不可用");
  }
  // There are two listings, one per start_job call. Each call lists devices before it reaches the
  // lock, and neither gets any further.
  EXPECT_EQ(fake.calls(), 2);
}

}  // namespace
}  // namespace veldrin_desktop
