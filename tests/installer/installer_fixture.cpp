/*
 * Helpers shared by the installer tests. They run programs with a fixed locale and mtools' check
 * turned off, build the media tree and its ISO through the fixture script, and make sparse disk
 * files marked at both ends. They take snapshots that show whether a disk was written, and read
 * the FAT volume at 1 MiB back through mtools. They also drive a windows-mode job through the
 * command host by polling its status until it is no longer busy.
 */
#include "installer_fixture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {

// A program that cannot be started throws with the runner's message; a nonzero exit code is
// returned for the caller to judge, and only run_ok turns it into an exception.
ProcessOutput run(const std::string& program, const std::vector<std::string>& args) {
  auto out = run_process(program, args, {{"LC_ALL", "C.UTF-8"}, {"MTOOLS_SKIP_CHECK", "1"}});
  if (!out)
    throw std::runtime_error(program + ": " + out.error());
  return std::move(*out);
}

std::string run_ok(const std::string& program, const std::vector<std::string>& args) {
  ProcessOutput out = run(program, args);
  if (out.exit_code != 0)
    throw std::runtime_error(program + " failed: " + out.stderr_bytes);
  return std::move(out.stdout_bytes);
}

std::string program_on_path(const std::string& name) {
  // The name reaches bash as $1 rather than inside the script text, so it is never parsed as shell
  // code; only the first line of the answer is kept.
  const std::string found = run_ok("bash", {"-c", "command -v -- \"$1\"", "bash", name});
  return found.substr(0, found.find('\n'));
}

void make_media_tree(const std::filesystem::path& dir, const std::string& marker) {
  run_ok("bash", {VELDRIN_MAKE_FIXTURE, "tree", dir.string(), marker});
}

void make_iso(const std::filesystem::path& tree, const std::filesystem::path& iso) {
  run_ok("bash", {VELDRIN_MAKE_FIXTURE, "iso", tree.string(), iso.string()});
}

std::map<std::string, std::string> files_under(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(dir).string()] = read_file(entry.path());
  }
  return files;
}

namespace {

constexpr std::uint64_t PATTERN_SIZE = 4096;

// The 13-byte text is repeated 316 times (4108 bytes) and then cut to 4096, so the pattern may end
// mid-word.
std::string pattern() {
  std::string bytes;
  while (bytes.size() < PATTERN_SIZE)
    bytes += "VELDRIN-DISK-";
  bytes.resize(PATTERN_SIZE);
  return bytes;
}

}  // namespace

std::string read_bytes(const std::filesystem::path& path, std::uint64_t offset, std::size_t size) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // A read past the end of the file returns fewer bytes instead of trailing zeros, because the
  // string is cut to what was actually read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void make_disk(const std::filesystem::path& path, std::uint64_t size) {
  // The pattern is written first, then the file is extended with holes, then the last 4 KiB are
  // overwritten; for 1 GiB the tail pattern starts at byte 1073737728.
  write_file(path, pattern());
  std::filesystem::resize_file(path, size);
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(size - PATTERN_SIZE));
  out << pattern();
}

DiskSnapshot snapshot(const std::filesystem::path& disk) {
  struct stat st {};
  if (::stat(disk.c_str(), &st) != 0)
    throw std::runtime_error("no disk file");
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The modification time is kept in nanoseconds, so two writes within one second still differ.
  return {st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, read_bytes(disk, 0, 2 << 20),
          read_bytes(disk, size - (1 << 20), 1 << 20)};
}

std::string volume(const std::filesystem::path& disk) {
  return disk.string() + "@@1M";
}

std::vector<std::string> volume_paths(const std::filesystem::path& disk) {
  std::vector<std::string> paths;
  // mdir's -/ lists recursively and -b prints bare paths; only lines beginning "::/" are kept,
  // without that prefix.
  std::stringstream listing(run_ok("mdir", {"-i", volume(disk), "-/", "-b", "::"}));
  for (std::string line; std::getline(listing, line);) {
    if (line.rfind("::/", 0) == 0)
      paths.push_back(line.substr(3));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string volume_file(const std::filesystem::path& disk, const std::string& path) {
  return run_ok("mtype", {"-i", volume(disk), "::" + path});
}

std::string windows_job(CommandHostClient& host, const std::filesystem::path& iso,
                        const std::string& disk, const std::string& model, std::uint64_t size,
                        std::chrono::minutes limit) {
  using nlohmann::json;
  const HostAnswer started =
      host.call(host_request("start_job", {{"image", iso.string()},
                                           {"device", json::array({disk, model, size})},
                                           {"mode", "windows"},
                                           {"confirmation", disk}}));
  if (!started.ok)
    return started.text;
  // The job is polled every 100 ms; polling stops when the job is no longer busy, when the host
  // answers with an error, or when the limit passes, and the last text received is returned.
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string status;
  while (std::chrono::steady_clock::now() < end) {
    const HostAnswer answer = host.call(host_request("job_status"));
    status = answer.text;
    if (!answer.ok || !json::parse(status)["busy"].get<bool>())
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return status;
}

std::vector<std::string> in_mount_namespace(const std::string& mounts) {
  // The word the caller appends after this launcher becomes $0 and replaces the shell, but only if
  // every mount succeeded.
  return {"unshare", "-m", "--propagation",           "private", "--",
          "sh",      "-c", mounts + " && exec \"$0\""};
}

}  // namespace veldrin_desktop::testing
