/*
 * Runs the installer maker against a fake bash to check what it refuses before starting anything,
 * the environment and arguments it gives the script, and how it words a failure. The fixture puts
 * a temporary directory first on PATH and links bash there to the fake program, whose recorded
 * arguments, environment and call count the tests read back; make runs the job through
 * testing::collect, which returns the statuses and fractions sent.
 */
#include "backend/installer.hpp"

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "messages.hpp"
#include "support/fake_programs.hpp"
#include "support/temp_dir.hpp"
#include "texts/texts.hpp"

using namespace std::string_literals;

namespace veldrin_desktop {
namespace {

// The native side only: a fake `bash` first on PATH keeps its arguments and its environment
// exactly as it was given (/proc/PID/environ, not a shell's reordered view), then answers as told.
// The real script is run in tests/installer.
class Installer : public ::testing::Test {
 protected:
  // Members are built in declaration order, and path_first and fake both take dir, so dir stays
  // first.
  testing::TempDir dir;
  testing::PathFirst path_first{dir.path()};
  testing::FakePrograms fake{dir};

  void SetUp() override { std::filesystem::create_symlink(dir / "powershell.exe", dir / "bash"); }

  Outcome<void> make(const std::string& image, const Device& device, testing::Sent& sent) {
    Outcome<void> outcome;
    sent = testing::collect(
        [&](JobSender sender) { outcome = make_windows_installer(image, device, sender); });
    return outcome;
  }

  // The variables the script was given, in the order of its environment.
  std::vector<std::string> veldrin_variables() {
    std::vector<std::string> found;
    std::stringstream env(fake.last_environment());
    // The recorded environment is NUL-separated; rfind at position 0 is a prefix test, and the
    // VELDRIN_ entries keep their order.
    for (std::string entry; std::getline(env, entry, '\0');) {
      if (entry.rfind("VELDRIN_", 0) == 0)
        found.push_back(entry);
    }
    return found;
  }
};

TEST_F(Installer, ADevicePathThatIsNotAbsoluteStartsNothing) {
  // Empty, bare, relative and backslash-style paths each fail with the same text, before any
  // status is sent.
  for (const std::string path : {"", "sdb", "dev/sdb", "\\\\.\\PHYSICALDRIVE3"}) {
    testing::Sent sent;
    auto outcome = make("/isos/win.iso", Device{path, "M", 1, false}, sent);
    ASSERT_FALSE(outcome.ok()) << path;
    EXPECT_EQ(outcome.error(), texts::ERR_INVALID_DISK_PATH) << path;
    EXPECT_TRUE(sent.statuses.empty());
  }
  // No case ran the fake even once.
  EXPECT_EQ(fake.calls(), 0);
}

TEST_F(Installer, RunsTheScriptWithTheDiskQueryAndFourVariablesInOrder) {
  ::setenv("VELDRIN_DISK_MODEL", "inherited", 1);
  fake.answer("ignored", 0, "ignored");
  testing::Sent sent;
  // The disk must exist, as the missing-disk test shows, so an empty file is made at that path.
  const std::string disk = dir.write("sdb", "");
  auto outcome = make("/isos/win.iso", Device{disk, "SanDisk Ultra", 16008609792, false}, sent);
  ::unsetenv("VELDRIN_DISK_MODEL");
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  // Success brings exactly one status and no progress fraction, whatever the script printed.
  EXPECT_EQ(sent.statuses, std::vector<std::string>{std::string(texts::STATUS_MAKING_INSTALLER)});
  EXPECT_TRUE(sent.fractions.empty());
  // Then where this platform's helper programs are.
  std::vector<std::string> variables = veldrin_variables();
  // Exactly eight: the inherited VELDRIN_DISK_MODEL is replaced, not added as a second entry, as
  // index 3 later shows.
  ASSERT_EQ(variables.size(), 8u);
  EXPECT_TRUE(variables[4].starts_with("VELDRIN_WRITE_BACK=")) << variables[4];
  EXPECT_TRUE(variables[5].starts_with("VELDRIN_VOLUME_FILES=")) << variables[5];
  EXPECT_TRUE(variables[6].starts_with("VELDRIN_FOLLOW_PART=")) << variables[6];
  EXPECT_TRUE(variables[7].starts_with("VELDRIN_VOLUME_HEAD=")) << variables[7];
  // With the helper entries checked by prefix, only the four fixed values are compared.
  variables.resize(4);
  EXPECT_EQ(variables, (std::vector<std::string>{
                           "VELDRIN_ISO=/isos/win.iso", "VELDRIN_DISK=" + disk,
                           "VELDRIN_DISK_SIZE=16008609792", "VELDRIN_DISK_MODEL=SanDisk Ultra"}));
  // The fake query is first on PATH, so the script is told its bare name.
  EXPECT_EQ(fake.last_args(),
            "-c\0"s + std::string(INSTALLER_SCRIPT) + "\0veldrin-installer\0veldrin-disk-query\0"s);
}

TEST_F(Installer, ARelativeImageIsJoinedToTheCurrentDirectory) {
  testing::Sent sent;
  ASSERT_TRUE(make("isos/win.iso", Device{dir.write("sdc", ""), "", 1, false}, sent).ok());
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The relative path is joined with a slash: in /home/t, isos/win.iso becomes
  // /home/t/isos/win.iso.
  EXPECT_EQ(veldrin_variables().front(), "VELDRIN_ISO="s + cwd + "/isos/win.iso");
  // An empty model still gives the variable, with nothing after the equals sign.
  EXPECT_EQ(veldrin_variables()[3], "VELDRIN_DISK_MODEL=");
}

// A disk this user may not write is refused in the raw mode's words, before anything starts.
TEST_F(Installer, ADiskThatCannotBeWrittenStartsNothing) {
  testing::Sent sent;
  // A missing file fails to open; the error carries the system's text and number, and neither a
  // status nor a call follows.
  auto outcome = make("/isos/win.iso", Device{(dir / "missing").string(), "M", 1, false}, sent);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(
      outcome.error(),
      "无法打开目标磁盘: No such file or directory (os error 2)。请检查管理员权限并卸载目标卷。");
  EXPECT_TRUE(sent.statuses.empty());
  EXPECT_EQ(fake.calls(), 0);
}

TEST_F(Installer, AFailedScriptReportsBothOutputsUntrimmed) {
  const Device device{dir.write("sdb", ""), "M", 1, false};
  const std::string report = "sfdisk: cannot open\n目标设备已改变，或者是系统磁盘。\n";
  // The error is the prefix, then standard output, a space and standard error, none trimmed: in
  // the second case the invalid byte 0xFF becomes U+FFFD, then come the newline, a space and x;
  // with both outputs empty only the prefix and the space remain.
  const struct {
    std::string out, err;
    int exit_code;
    std::string error;
  } cases[] = {
      {"", report, 1, "安装盘制作失败： " + report},
      {"mkfs says\xFF\n", "x", 2, "安装盘制作失败：mkfs says\uFFFD\n x"},
      {"", "", 1, "安装盘制作失败： "},
  };
  for (const auto& c : cases) {
    fake.answer(c.out, c.exit_code, c.err);
    testing::Sent sent;
    auto outcome = make("/isos/win.iso", device, sent);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.error);
  }
}

// A script ended by a signal could not say why: the failure says it on a line of its own after
// what the script did say. An exit code of 128 plus a signal's number is no such end.
TEST_F(Installer, AScriptEndedByASignalIsReportedWithTheSignal) {
  const Device device{dir.write("disk", ""), "M", 1, false};
  // The signal line follows the usual prefix, output and space; exit 137, which is 128 plus 9,
  // gets no such line.
  const struct {
    std::string script, error;
  } cases[] = {
      {"echo said >&2; kill -KILL $$", "安装盘制作失败： said\n安装脚本被信号 SIGKILL 终止。\n"},
      {"printf said >&2; kill -TERM $$", "安装盘制作失败： said\n安装脚本被信号 SIGTERM 终止。\n"},
      {"echo out; kill -KILL $$", "安装盘制作失败：out\n 安装脚本被信号 SIGKILL 终止。\n"},
      {"echo said >&2; exit 137", "安装盘制作失败： said\n"},
  };
  // The link is removed so each case writes its own bash script in its place.
  std::filesystem::remove(dir / "bash");
  for (const auto& c : cases) {
    dir.write_program("bash", c.script);
    testing::Sent sent;
    auto outcome = make("/isos/win.iso", device, sent);
    ASSERT_FALSE(outcome.ok()) << c.script;
    EXPECT_EQ(outcome.error(), c.error) << c.script;
  }
}

TEST(InstallerStart, ABashThatCannotStartIsReported) {
  testing::TempDir empty;
  // PATH is pointed at an empty directory so bash cannot be found, and restored once the job
  // returns.
  const std::string old_path = std::getenv("PATH");
  ::setenv("PATH", empty.path().c_str(), 1);
  Outcome<void> outcome;
  auto sent = testing::collect([&](JobSender sender) {
    outcome =
        make_windows_installer("/a.iso", Device{empty.write("sdb", ""), "M", 1, false}, sender);
  });
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(outcome.error(), "无法启动 bash: No such file or directory (os error 2)");
  // One status is sent before the start fails.
  EXPECT_EQ(sent.statuses.size(), 1u);
}

// The script carries its own copies of the catalogue's texts; they must not drift apart.
TEST(InstallerScript, IsTheSourceFileWithEveryThrownText) {
  // The embedded script must equal the source file byte for byte.
  EXPECT_EQ(INSTALLER_SCRIPT, testing::read_file(INSTALLER_SCRIPT_SOURCE));
  for (auto text : {texts::PS_ERR_DISK_CHANGED_OR_SYSTEM,
                    texts::PS_ERR_IMAGE_NOT_ON_LOCAL_DRIVE,
                    texts::PS_ERR_IMAGE_ON_TARGET_DISK,
                    texts::PS_ERR_MOUNTED_ISO_UNREADABLE,
                    texts::PS_ERR_NOT_WINDOWS_MEDIA,
                    texts::PS_ERR_FILE_TOO_LARGE,
                    texts::PS_ERR_CONTENT_TOO_LARGE,
                    texts::PS_ERR_DISK_CHANGED_BEFORE_ERASE,
                    texts::PS_ERR_COPY_INCOMPLETE,
                    texts::PS_ERR_TOOL_MISSING,
                    texts::PS_ERR_WIMLIB_MISSING,
                    texts::PS_ERR_TEMP_SPACE_LOW,
                    texts::PS_ERR_UNMOUNT_FAILED,
                    texts::PS_ERR_WIMLIB_SPLIT_FAILED,
                    texts::PS_ERR_NAME_NOT_FAT32,
                    texts::PS_ERR_NAMES_COLLIDE,
                    texts::PS_ERR_STAGE_SPACE_LOW,
                    texts::PS_ERR_WIM_NOT_SPLITTABLE,
                    texts::PS_ERR_DISK_IN_USE,
                    texts::PS_ERR_NOT_TIED,
                    texts::PS_ERR_EXPORT_SPACE_LOW,
                    texts::PS_ERR_TEMP_FOLDER_NONE,
                    texts::PS_ERR_IMAGE_CHANGED,
                    texts::PS_ERR_NOT_PLAIN_FILE,
                    texts::PS_ERR_NAME_NOT_EXTRACTABLE,
                    texts::PS_ERR_COPY_DIFFERS,
                    texts::PS_ERR_SPLIT_INCOMPLETE,
                    texts::PS_ERR_WIMLIB_EXPORT_FAILED,
                    texts::PS_ERR_TOOL_FAILED,
                    texts::PS_ERR_TOOL_KILLED,
                    texts::PS_ERR_SCRIPT_FAILED,
                    texts::PS_ERR_IMAGE_UNREADABLE}) {
    // Each text must open a single- or double-quoted string in the script.
    const bool quoted = INSTALLER_SCRIPT.find("'" + std::string(text)) != std::string_view::npos ||
                        INSTALLER_SCRIPT.find("\"" + std::string(text)) != std::string_view::npos;
    EXPECT_TRUE(quoted) << text;
  }
}

}  // namespace
}  // namespace veldrin_desktop
