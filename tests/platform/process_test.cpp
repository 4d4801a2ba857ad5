#include "platform/process.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veldrin_desktop {
namespace {

class RunProcess : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::PathFirst path_first{dir.path()};
};

TEST_F(RunProcess, PassesEachArgumentAsOne) {
  dir.write_program("fake-args", R"(printf '%s\n' "$#" "$@")");
  auto run = run_process("fake-args", {"-Command", "a b; $x | 'q'", "", "中"});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stdout_bytes, "4\n-Command\na b; $x | 'q'\n\n中\n");
  EXPECT_EQ(run->exit_code, 0);
}

TEST_F(RunProcess, AddsVariablesInOrderOverTheInheritedOnes) {
  ::setenv("VELDRIN_T_A", "inherited", 1);
  ::setenv("VELDRIN_T_KEEP", "kept", 1);
  // env itself prints the environment in the order it was given; a shell would reorder it.
  auto run = run_process("env", {}, {{"VELDRIN_T_B", "2"}, {"VELDRIN_T_A", "1 = one"}});
  ::unsetenv("VELDRIN_T_A");
  ::unsetenv("VELDRIN_T_KEEP");
  ASSERT_TRUE(run.ok()) << run.error();
  std::string ours;
  std::istringstream lines(run->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("VELDRIN_T_", 0) == 0)
      ours += line + "\n";
  }
  EXPECT_EQ(ours, "VELDRIN_T_KEEP=kept\nVELDRIN_T_B=2\nVELDRIN_T_A=1 = one\n");
}

TEST_F(RunProcess, GivesEmptyInputAndCapturesBothOutputsInFull) {
  // Stderr is filled first: a runner that read only stdout until its end would never return.
  dir.write_program("fake-loud",
                    "head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; "
                    "printf 'in:%s' \"$(wc -c)\"; exit 7");
  auto run = run_process("fake-loud", {});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->stderr_bytes.size(), 3000000u);
  EXPECT_EQ(run->stdout_bytes.size(), 5000000u + 4);
  EXPECT_EQ(run->stdout_bytes.substr(5000000), "in:0");
  EXPECT_EQ(run->exit_code, 7);
}

TEST_F(RunProcess, StartFailureIsTheSystemErrorText) {
  auto run = run_process("veldrin-no-such-program", {});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace veldrin_desktop
