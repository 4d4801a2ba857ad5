// One writer per disk, and no writer without its program: a job's tools end with the program that
// started them, however it ends, and a job of either mode refuses a disk that another program's
// job is writing. On a file standing in for a disk and on a loop device where one can be made.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../backend/messages.hpp"
#include "backend/installer.hpp"
#include "installer_fixture.hpp"
#include "platform/file.hpp"
#include "support/command_host_client.hpp"
#include "support/fake_programs.hpp"
#include "support/loop_device.hpp"
#include "support/temp_dir.hpp"
#include "texts/format_text.hpp"
#include "texts/texts.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* MODEL = "Fake Stick";
constexpr std::uint64_t DISK_SIZE = 1ull << 30;

enum class Target { File, LoopDevice };

std::string name_of(const ::testing::TestParamInfo<Target>& info) {
  return info.param == Target::File ? "OnAFile" : "OnALoopDevice";
}

// Every process whose environment names the disk: the job's script, its tools, its watcher.
std::vector<pid_t> job_processes(const std::string& disk) {
  const std::string entry = "VELDRIN_DISK=" + disk + '\0';
  std::vector<pid_t> found;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string environment = read_file(process.path() / "environ");
    const auto at = environment.find(entry);
    if (at != std::string::npos && (at == 0 || environment[at - 1] == '\0'))
      found.push_back(std::stoi(name));
  }
  return found;
}

struct ProcessStat {
  char state = '\0';
  pid_t parent = 0;
  pid_t group = 0;
};

ProcessStat process_stat(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto end = stat.rfind(')');
  ProcessStat fields;
  if (end != std::string::npos)
    std::istringstream(stat.substr(end + 1)) >> fields.state >> fields.parent >> fields.group;
  return fields;
}

char process_state(pid_t pid) {
  return process_stat(pid).state;
}

template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

json job_status(CommandHostClient& host) {
  const HostAnswer answer = host.call(host_request("job_status"));
  EXPECT_TRUE(answer.ok) << answer.text;
  return json::parse(answer.text);
}

json wait_until_done(CommandHostClient& host) {
  json status;
  wait_for(
      [&] {
        status = job_status(host);
        return !status["busy"].get<bool>();
      },
      300s);
  return status;
}

std::string start_job(const fs::path& image, const std::string& disk, const char* mode) {
  return host_request("start_job", {{"image", image.string()},
                                    {"device", json::array({disk, MODEL, DISK_SIZE})},
                                    {"mode", mode},
                                    {"confirmation", disk}});
}

// The disk's bytes where erasing, formatting and the first files go, and where the GPT's copy is.
std::string disk_bytes(const std::string& disk) {
  return read_bytes(disk, 0, 8 << 20) + read_bytes(disk, DISK_SIZE - (1 << 20), 1 << 20);
}

class OneWriter : public ::testing::TestWithParam<Target> {
 protected:
  static void SetUpTestSuite() {
    media_ = new TempDir;
    make_media_tree(media_->path() / "tree", "ONE-WRITER");
    make_iso(media_->path() / "tree", media_->path() / "win.iso");
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  static fs::path tree() { return media_->path() / "tree"; }
  static fs::path iso() { return media_->path() / "win.iso"; }

  void SetUp() override {
    const fs::path backing = work / "disk.img";
    make_disk(backing, DISK_SIZE);
    disk = backing.string();
    if (GetParam() == Target::LoopDevice) {
      loop = LoopDevice::attach(backing);
      if (!loop)
        GTEST_SKIP() << "no loop device can be set up on this machine";
      disk = loop->path();
    }
    fake.list_one(disk, MODEL, DISK_SIZE);
    // The job's temporary files go where the test can see them.
    fs::create_directory(work / "tmp");
    tmpdir.emplace("TMPDIR", (work / "tmp").string());
    // The job's first file copy into the disk stops until the test lets it go.
    const std::string mcopy = program_on_path("mcopy");
    fs::create_directory(work / "stop");
    write_file(work / "stop/mcopy",
               "#!/bin/bash\n"
               "for ((i = 1; i < $#; i++)); do\n"
               "  if [[ ${!i} == -i ]]; then j=$((i + 1)); image=${!j%%@@*}; fi\n"
               "done\n"
               "if [[ $(readlink -f -- \"$image\") == '" +
                   fs::canonical(disk).string() +
                   "' ]] &&\n"
                   "   mkdir -- '" +
                   (work / "stopped").string() +
                   "' 2>/dev/null; then\n"
                   "  echo $$ >'" +
                   (work / "pid.new").string() +
                   "'\n"
                   "  mv -- '" +
                   (work / "pid.new").string() + "' '" + (work / "pid").string() +
                   "'\n"
                   // As a helper of the script may, it holds the job's outputs open meanwhile.
                   "  group=$(ps -o pgid= -p $$ | tr -d ' ')\n"
                   "  exec 8>>\"/proc/$group/fd/1\" 9>>\"/proc/$group/fd/2\"\n"
                   "  kill -STOP $$\n"
                   "fi\n"
                   "exec " +
                   mcopy + " \"$@\"\n");
    fs::permissions(work / "stop/mcopy", fs::perms::owner_all);
  }
  // The stopped copy's process, once the windows job has reached it.
  pid_t stopped_copy() {
    pid_t pid = 0;
    wait_for(
        [&] {
          const std::string text = read_file(work / "pid");
          pid = text.empty() ? 0 : std::stoi(text);
          return pid > 0 && process_state(pid) == 'T';
        },
        120s);
    return pid;
  }

  // The job's script: the host's child, leading the process group of the job's tools.
  pid_t job_script(pid_t host) {
    for (const pid_t pid : job_processes(disk)) {
      const ProcessStat stat = process_stat(pid);
      if (stat.parent == host && stat.group == pid)
        return pid;
    }
    return 0;
  }

  // None of the job's processes left, none of its temporary files, and the disk no more written.
  void expect_the_job_gone(std::chrono::milliseconds limit) {
    // A process caught in the middle of an exec shows no environment for a moment, so a second
    // look confirms that none is left.
    EXPECT_TRUE(
        wait_for([&] { return job_processes(disk).empty() && fs::is_empty(work / "tmp"); }, limit));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(job_processes(disk).empty()) << job_processes(disk).size() << " processes left";
    for (const auto& left : fs::recursive_directory_iterator(work / "tmp"))
      ADD_FAILURE() << "left behind: " << left.path();
    const std::string after = disk_bytes(disk);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(disk_bytes(disk) == after);
  }

  void expect_the_whole_volume() {
    for (const auto& [path, bytes] : files_under(tree()))
      EXPECT_TRUE(volume_file(disk, path) == bytes) << path;
  }

  TempDir work;
  FakePrograms fake;
  std::unique_ptr<LoopDevice> loop;
  std::string disk;
  std::optional<VariableSet> tmpdir;

 private:
  static inline TempDir* media_ = nullptr;
};

// The program killed in the middle of the copy: within 2 s no process of its job is left, the
// temporary files are gone, nothing writes the disk any more, and the next job makes the drive.
TEST_P(OneWriter, AKilledProgramLeavesNothingRunningOrWriting) {
  {
    CommandHostClient host({fake.dir(), work / "stop"});
    ASSERT_EQ(host.call(start_job(iso(), disk, "windows")), ok_answer("null"));
    ASSERT_GT(stopped_copy(), 0) << "the job never reached its copy";
    ASSERT_FALSE(job_processes(disk).empty());
    ASSERT_FALSE(fs::is_empty(work / "tmp"));

    ::kill(host.pid(), SIGKILL);
    // The last of them removes the temporary files.
    expect_the_job_gone(2s);
  }

  PathFirst path_first(fake.dir());
  Outcome<void> outcome;
  collect([&](JobSender sender) {
    outcome = make_windows_installer(iso().string(), Device{disk, MODEL, DISK_SIZE, false}, sender);
  });
  ASSERT_TRUE(outcome.ok()) << outcome.error();
  expect_the_whole_volume();
}

// The job's script killed after the erase while a helper of it holds the job's outputs: within
// 2 s the job fails, saying which signal ended the script after what the script had said, and
// nothing of the job is left running or writing.
TEST_P(OneWriter, AKilledScriptEndsItsJobWithTheReason) {
  CommandHostClient host({fake.dir(), work / "stop"});
  ASSERT_EQ(host.call(start_job(iso(), disk, "windows")), ok_answer("null"));
  ASSERT_GT(stopped_copy(), 0) << "the job never reached its copy";
  const pid_t script = job_script(host.pid());
  ASSERT_GT(script, 0);

  ::kill(script, SIGKILL);
  const auto limit = std::chrono::steady_clock::now() + 2s;
  json status;
  EXPECT_TRUE(wait_for(
      [&] {
        status = job_status(host);
        return !status["busy"].get<bool>();
      },
      2s))
      << status;
  EXPECT_TRUE(status["error"].get<bool>()) << status;
  EXPECT_TRUE(status["status"].get<std::string>().ends_with(
      format_text(texts::PS_ERR_SCRIPT_KILLED, "SIGKILL") + "\n"))
      << status;
  expect_the_job_gone(std::chrono::duration_cast<std::chrono::milliseconds>(
      limit - std::chrono::steady_clock::now()));
}

// The job's script asked to end: it does so once the copy it waits for is let go, and the job
// fails with a reason.
TEST_P(OneWriter, ATerminatedScriptEndsItsJobWithAReason) {
  CommandHostClient host({fake.dir(), work / "stop"});
  ASSERT_EQ(host.call(start_job(iso(), disk, "windows")), ok_answer("null"));
  const pid_t copy = stopped_copy();
  ASSERT_GT(copy, 0) << "the job never reached its copy";
  const pid_t script = job_script(host.pid());
  ASSERT_GT(script, 0);

  ::kill(script, SIGTERM);
  // bash runs its trap only once the command it waits for has ended.
  ::kill(copy, SIGCONT);
  const json status = wait_until_done(host);
  EXPECT_TRUE(status["error"].get<bool>()) << status;
  EXPECT_NE(status["status"], format_text(texts::ERR_INSTALLER_FAILED, "", "")) << status;
  EXPECT_TRUE(status["status"].get<std::string>().starts_with(
      format_text(texts::ERR_INSTALLER_FAILED, "", "")))
      << status;
  expect_the_job_gone(2s);
}

// A raw job of a second program while the windows mode writes the disk: refused, writing nothing,
// and the windows job still makes the drive.
TEST_P(OneWriter, ARawJobIsRefusedWhileTheWindowsModeWrites) {
  CommandHostClient writer({fake.dir(), work / "stop"});
  ASSERT_EQ(writer.call(start_job(iso(), disk, "windows")), ok_answer("null"));
  const pid_t copy = stopped_copy();
  ASSERT_GT(copy, 0) << "the job never reached its copy";

  const std::string before = disk_bytes(disk);
  const fs::path image = work / "raw.img";
  write_file(image, std::string(3 << 20, 'r'));
  CommandHostClient second({fake.dir()});
  ASSERT_EQ(second.call(start_job(image, disk, "raw")), ok_answer("null"));
  const json refused = wait_until_done(second);
  EXPECT_TRUE(refused["error"].get<bool>());
  EXPECT_EQ(refused["status"],
            format_text(texts::ERR_DEVICE_OPEN, "Resource temporarily unavailable (os error 11)"));
  EXPECT_TRUE(disk_bytes(disk) == before);

  ::kill(copy, SIGCONT);
  const json done = wait_until_done(writer);
  EXPECT_EQ(done["status"], texts::STATUS_DONE) << done;
  expect_the_whole_volume();
}

// The windows mode of a second program while a raw job writes the disk: refused before anything is
// erased, and the raw job still writes the whole image.
TEST_P(OneWriter, TheWindowsModeIsRefusedWhileARawJobWrites) {
  const fs::path image = work / "raw.img";
  make_disk(image, 512 << 20);
  CommandHostClient writer({fake.dir()});
  ASSERT_EQ(writer.call(start_job(image, disk, "raw")), ok_answer("null"));
  ASSERT_TRUE(wait_for([&] { return job_status(writer)["progress"].get<double>() > 0; }, 60s));
  ::kill(writer.pid(), SIGSTOP);
  // Still writing: the raw job holds the disk's lock.
  ASSERT_FALSE(File::lock_for_writing(disk, 0ms).ok()) << "the raw job ended before it was stopped";

  const std::string before = disk_bytes(disk);
  CommandHostClient second({fake.dir()});
  ASSERT_EQ(second.call(start_job(iso(), disk, "windows")), ok_answer("null"));
  const json refused = wait_until_done(second);
  EXPECT_TRUE(refused["error"].get<bool>());
  EXPECT_TRUE(
      refused["status"].get<std::string>().ends_with(std::string(texts::PS_ERR_DISK_IN_USE) + "\n"))
      << refused;
  EXPECT_TRUE(disk_bytes(disk) == before);

  ::kill(writer.pid(), SIGCONT);
  const json done = wait_until_done(writer);
  EXPECT_EQ(done["status"], texts::STATUS_DONE) << done;
  EXPECT_EQ(run("cmp", {"-n", std::to_string(512 << 20), image.string(), disk}).exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, OneWriter, ::testing::Values(Target::File, Target::LoopDevice),
                         name_of);

}  // namespace
}  // namespace veldrin_desktop::testing
