// What the start-up's builder holds, and the shell's fatal text for a second registration.

#include <gtest/gtest.h>

#include "context/permissions.hpp"
#include "main/app_main.hpp"
#include "main/job_status_command.hpp"
#include "shell/app_core.hpp"

namespace veldrin_desktop {
namespace {

TEST(StartUp, TheBuilderManagesOneInitialJobStatus) {
  auto builder = make_builder();
  // state_of returns the Shared the builder already manages.
  const Shared& shared = shell::state_of<Shared>(builder.state());
  auto status = job_status(shared);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(job_status_to_json(*status),
            R"({"busy":false,"progress":0.0,"status":"请选择镜像和目标设备。","error":false})");
  // The job record has one holder, this Shared, so reading its status kept no reference to it.
  EXPECT_EQ(shared.job.use_count(), 1);
  EXPECT_EQ(builder.window_event_handlers().size(), 1u);
}

TEST(StartUpDeathTest, ASecondSharedIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Managing a second Shared ends the process with code 101 and exactly this one line on stderr.
  EXPECT_EXIT(
      {
        auto builder = make_builder();
        builder.manage(make_shared_state());
      },
      ::testing::ExitedWithCode(101),
      "^state for type 'veldrin_desktop::Shared' is already being managed\n$");
}

}  // namespace
}  // namespace veldrin_desktop
