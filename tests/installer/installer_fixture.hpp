#pragma once

// What the installer tests share: the Windows-style media they write (built by make_fixture.sh),
// sparse files standing in for disks, and reading a written disk back without mounting it.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/command_host_client.hpp"

namespace veldrin_desktop::testing {

// Runs a program to its end with the tools' locale; the output of a run that must succeed.
ProcessOutput run(const std::string& program, const std::vector<std::string>& args);
std::string run_ok(const std::string& program, const std::vector<std::string>& args);
// Where PATH finds a program now, for a wrapper that calls the real one.
std::string program_on_path(const std::string& name);

// make_fixture.sh: a media tree whose boot loader prints "VELDRIN-" + marker, and its UDF ISO.
void make_media_tree(const std::filesystem::path& dir, const std::string& marker);
void make_iso(const std::filesystem::path& tree, const std::filesystem::path& iso);

// Every file under `dir`, by its path relative to `dir` ("a/b.bin"), with its bytes.
std::map<std::string, std::string> files_under(const std::filesystem::path& dir);

std::string read_bytes(const std::filesystem::path& path, std::uint64_t offset, std::size_t size);

// A sparse file of `size` bytes whose first and last 4 KiB hold a recognisable pattern.
void make_disk(const std::filesystem::path& path, std::uint64_t size);

// What tells whether anything wrote to a disk file: its modification time and the regions that
// erasing and formatting write (the first 2 MiB and the last 1 MiB).
struct DiskSnapshot {
  std::int64_t mtime_ns = 0;
  std::string head;
  std::string tail;
  bool operator==(const DiskSnapshot&) const = default;
};
DiskSnapshot snapshot(const std::filesystem::path& disk);

// The FAT volume that starts 1 MiB into a written disk, read with mtools.
std::string volume(const std::filesystem::path& disk);
// Every path on that volume; folders end in '/'.
std::vector<std::string> volume_paths(const std::filesystem::path& disk);
std::string volume_file(const std::filesystem::path& disk, const std::string& path);

// Starts a windows-mode job on `disk` through the command host and polls until it has ended: the
// job's status then, as the page would read it, or the text that refused start_job.
std::string windows_job(CommandHostClient& host, const std::filesystem::path& iso,
                        const std::string& disk, const std::string& model, std::uint64_t size,
                        std::chrono::minutes limit = std::chrono::minutes(10));

// A launcher for the command host: a mount namespace of its own, where `mounts` (shell commands,
// such as a small tmpfs on /tmp) have been made before the host starts.
std::vector<std::string> in_mount_namespace(const std::string& mounts);

}  // namespace veldrin_desktop::testing
