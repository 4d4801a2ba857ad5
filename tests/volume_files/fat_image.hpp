#pragma once

// FAT32 volumes for the tests, formatted by mkfs.fat and filled by mtools in a file, as the windows
// mode makes them; the few raw edits that break one in a known way; and the listing program and
// the head writer run on one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace veldrin_desktop::testing {

struct VolumeShape {
  std::uint32_t sector_bytes = 512;
  std::uint32_t cluster_sectors = 1;
  // Where the volume starts in its file; the file is 1 MiB longer than the volume's end.
  std::uint64_t offset = 0;
  std::uint64_t volume_kib = 64 << 10;
  int fat_bits = 32;
};

// One run of a program: its exit code and what it printed.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with mtools' environment (no geometry check, UTF-8 names); the test fails when
// it cannot be started.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args);

class FatImage {
 public:
  // Formats a new volume of `shape` in `file`.
  FatImage(std::filesystem::path file, VolumeShape shape);

  const std::filesystem::path& file() const { return file_; }
  std::uint64_t offset() const { return shape_.offset; }
  // The image as mtools names it: the file and the volume's offset.
  std::string mtools_name() const;

  void make_folder(const std::string& path) const;
  void copy_file(const std::filesystem::path& source, const std::string& path) const;
  // Everything in `tree` into the root folder, by one recursive mcopy.
  void copy_tree(const std::filesystem::path& tree) const;
  // The file's bytes as mtools reads them back.
  std::string file_bytes(const std::string& path) const;

  // The geometry, read back from the boot sector mkfs.fat wrote.
  std::uint32_t cluster_bytes() const { return cluster_bytes_; }
  std::uint32_t root_cluster() const;

  // The byte in the file of the entry named `short_name` (11 bytes, as stored) in the first
  // cluster of the folder that starts at `folder_cluster`; the test fails when there is none.
  std::uint64_t entry_at(std::uint32_t folder_cluster, std::string_view short_name) const;
  std::uint32_t entry_cluster(std::uint64_t entry) const;
  std::uint32_t entry_size(std::uint64_t entry) const;
  void set_entry_cluster(std::uint64_t entry, std::uint32_t cluster) const;
  void set_entry_size(std::uint64_t entry, std::uint32_t size) const;
  // The byte in the file of a cluster's first byte.
  std::uint64_t cluster_at(std::uint32_t cluster) const;

  std::uint32_t fat(std::uint32_t cluster) const;
  // In every copy of the FAT.
  void set_fat(std::uint32_t cluster, std::uint32_t value) const;

  std::string read(std::uint64_t at, std::size_t length) const;
  void write(std::uint64_t at, std::string_view bytes) const;
  void write32(std::uint64_t at, std::uint32_t value) const;
  void write16(std::uint64_t at, std::uint16_t value) const;
  std::uint32_t read32(std::uint64_t at) const;
  std::uint32_t read16(std::uint64_t at) const;

 private:
  std::filesystem::path file_;
  VolumeShape shape_;
  std::uint32_t cluster_bytes_ = 0;
  std::uint64_t fat_at_ = 0;
  std::uint64_t fat_bytes_ = 0;
  std::uint32_t fat_count_ = 0;
  std::uint64_t data_at_ = 0;
};

// veldrin-volume-files on the image (or on `path` in its place) at the volume's offset.
ToolRun list_volume_files(const FatImage& image);
ToolRun list_volume_files(const std::string& path, std::uint64_t offset);

// veldrin-volume-head on the image at the volume's offset.
ToolRun write_volume_head(const FatImage& image, const std::string& path,
                          const std::string& source);

// `size` pseudo-random bytes, other for each seed, so that a file made of them is found in an
// image where its clusters are and nowhere else.
std::string noise(std::size_t size, std::uint32_t seed);

// What the program prints for `tree`, copied into the root folder: one line per file and per
// folder, sorted, as the order of a folder depends on how its files were read.
std::vector<std::string> expected_lines(const std::filesystem::path& tree);
// The program's output as sorted lines.
std::vector<std::string> sorted_lines(const std::string& output);

}  // namespace veldrin_desktop::testing
