/*
 * Builds FAT images for the volume tests. It creates a file, formats a volume at an offset inside
 * it with mkfs.fat, and fills or reads that volume through mtools. For FAT32 it also reads the
 * boot sector's layout, so tests can find, read and rewrite directory entries and FAT chains by
 * byte offset. Free helpers run the tools under test, make seeded random content and build sorted
 * listings to compare.
 */
#include "fat_image.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {

namespace fs = std::filesystem;

namespace {

// A descriptor closed at the end of its scope.
class Opened {
 public:
  // Every open gets O_CLOEXEC, and a failed open throws instead of giving a negative descriptor.
  Opened(const fs::path& file, int flags) : fd_(::open(file.c_str(), flags | O_CLOEXEC)) {
    if (fd_ < 0)
      throw std::runtime_error("cannot open " + file.string());
  }
  ~Opened() { ::close(fd_); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void run_ok(const std::string& program, const std::vector<std::string>& args) {
  // The error message carries the exit code and both outputs.
  const ToolRun run = run_tool(program, args);
  if (run.exit_code != 0)
    throw std::runtime_error(program + " failed (" + std::to_string(run.exit_code) +
                             "): " + run.out + run.err);
}

}  // namespace

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args) {
  // Every tool runs with these two variables given to it.
  auto run = run_process(program, args, {{"MTOOLS_SKIP_CHECK", "1"}, {"LC_ALL", "C.UTF-8"}});
  if (!run)
    throw std::runtime_error("cannot start " + program + ": " + run.error());
  return ToolRun{run->exit_code, run->stdout_bytes, run->stderr_bytes};
}

FatImage::FatImage(fs::path file, VolumeShape shape) : file_(std::move(file)), shape_(shape) {
  write_file(file_, "");
  // An offset of 1 MiB and 65536 KiB make a file of 1 + 64 + 1 MiB, leaving 1 MiB past the
  // volume's end.
  fs::resize_file(file_, shape_.offset + shape_.volume_kib * 1024 + (1 << 20));
  // Labelled as the windows mode labels its volume: the label is an entry of the root folder.
  run_ok("mkfs.fat",
         {"-n", "WINSETUP", "-F", std::to_string(shape_.fat_bits), "-S",
          std::to_string(shape_.sector_bytes), "-s", std::to_string(shape_.cluster_sectors),
          "--offset", std::to_string(shape_.offset / shape_.sector_bytes), file_.string(),
          std::to_string(shape_.volume_kib)});
  // The layout fields are only set for FAT32, so the entry, cluster and FAT methods below are for
  // FAT32 images.
  if (shape_.fat_bits != 32)
    return;
  // These offsets are the FAT32 boot sector fields: bytes per sector at 11, sectors per cluster at
  // 13, reserved sectors at 14, FAT count at 16 and sectors per FAT at 36. With 512-byte sectors,
  // 8 sectors per cluster and 32 reserved sectors, cluster_bytes_ is 4096 and the first FAT starts
  // at offset + 16384.
  const std::uint64_t sector = read16(shape_.offset + 11);
  cluster_bytes_ = static_cast<std::uint32_t>(sector * read(shape_.offset + 13, 1)[0]);
  fat_at_ = shape_.offset + read16(shape_.offset + 14) * sector;
  fat_count_ = static_cast<std::uint8_t>(read(shape_.offset + 16, 1)[0]);
  fat_bytes_ = read32(shape_.offset + 36) * sector;
  // The data area starts right after every copy of the FAT.
  data_at_ = fat_at_ + fat_count_ * fat_bytes_;
}

std::string FatImage::mtools_name() const {
  // mtools reads "file@@offset" as a volume that starts that many bytes into the file; mkfs.fat
  // takes the same offset in sectors, so with 512-byte sectors 1048576 bytes is 2048.
  return file_.string() + "@@" + std::to_string(shape_.offset);
}

void FatImage::make_folder(const std::string& path) const {
  run_ok("mmd", {"-i", mtools_name(), "::" + path});
}

void FatImage::copy_file(const fs::path& source, const std::string& path) const {
  run_ok("mcopy", {"-i", mtools_name(), source.string(), "::" + path});
}

void FatImage::copy_tree(const fs::path& tree) const {
  // Each top-level entry of the tree is passed, and -s copies folders recursively into the
  // volume's root.
  std::vector<std::string> args = {"-s", "-i", mtools_name()};
  for (const auto& entry : fs::directory_iterator(tree))
    args.push_back(entry.path().string());
  args.push_back("::/");
  run_ok("mcopy", args);
}

std::string FatImage::file_bytes(const std::string& path) const {
  // A destination of "-" sends the file's bytes to standard output, which becomes the result.
  const ToolRun run = run_tool("mcopy", {"-i", mtools_name(), "::" + path, "-"});
  if (run.exit_code != 0)
    throw std::runtime_error("mcopy cannot read " + path + ": " + run.err);
  return run.out;
}

std::uint32_t FatImage::root_cluster() const {
  // Offset 44 of a FAT32 boot sector holds the root folder's first cluster.
  return read32(shape_.offset + 44);
}

std::uint64_t FatImage::entry_at(std::uint32_t folder_cluster, std::string_view short_name) const {
  const std::string cluster = read(cluster_at(folder_cluster), cluster_bytes_);
  // Checks only the folder's first cluster, 32 bytes per entry, comparing the 11-byte short name,
  // which must be given padded as it is stored.
  for (std::size_t at = 0; at + 32 <= cluster.size(); at += 32) {
    if (std::string_view(cluster).substr(at, 11) == short_name)
      return cluster_at(folder_cluster) + at;
  }
  throw std::runtime_error("no entry " + std::string(short_name) + " in cluster " +
                           std::to_string(folder_cluster));
}

std::uint32_t FatImage::entry_cluster(std::uint64_t entry) const {
  // The high 16 bits are at offset 20 and the low 16 at offset 26; cluster 0x12345 is stored as
  // 0x0001 and 0x2345.
  return read16(entry + 20) << 16 | read16(entry + 26);
}

std::uint32_t FatImage::entry_size(std::uint64_t entry) const {
  return read32(entry + 28);
}

void FatImage::set_entry_cluster(std::uint64_t entry, std::uint32_t cluster) const {
  write16(entry + 20, static_cast<std::uint16_t>(cluster >> 16));
  write16(entry + 26, static_cast<std::uint16_t>(cluster));
}

void FatImage::set_entry_size(std::uint64_t entry, std::uint32_t size) const {
  // Offset 28 holds the file size in bytes.
  write32(entry + 28, size);
}

std::uint64_t FatImage::cluster_at(std::uint32_t cluster) const {
  // Data clusters are numbered from 2, so cluster 2 is at data_at_ and, with 4096-byte clusters,
  // cluster 5 is at data_at_ + 12288.
  return data_at_ + std::uint64_t{cluster - 2} * cluster_bytes_;
}

std::uint32_t FatImage::fat(std::uint32_t cluster) const {
  // FAT32 entries are 4 bytes each, and only their low 28 bits are kept.
  return read32(fat_at_ + std::uint64_t{cluster} * 4) & 0x0FFFFFFF;
}

void FatImage::set_fat(std::uint32_t cluster, std::uint32_t value) const {
  // Writes the same value into every FAT copy; with two FATs, cluster c goes to fat_at_ + 4c and
  // fat_at_ + fat_bytes_ + 4c.
  for (std::uint32_t copy = 0; copy < fat_count_; ++copy)
    write32(fat_at_ + copy * fat_bytes_ + std::uint64_t{cluster} * 4, value);
}

std::string FatImage::read(std::uint64_t at, std::size_t length) const {
  // Each read opens the file again, and a short read throws instead of returning partial bytes.
  Opened file(file_, O_RDONLY);
  std::string bytes(length, '\0');
  if (::pread(file.get(), bytes.data(), length, static_cast<off_t>(at)) !=
      static_cast<ssize_t>(length))
    throw std::runtime_error("cannot read " + file_.string());
  return bytes;
}

void FatImage::write(std::uint64_t at, std::string_view bytes) const {
  Opened file(file_, O_WRONLY);
  if (::pwrite(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(at)) !=
      static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write " + file_.string());
}

void FatImage::write32(std::uint64_t at, std::uint32_t value) const {
  // Stores the value little-endian, so 0x11223344 becomes the bytes 44 33 22 11.
  const char bytes[] = {static_cast<char>(value), static_cast<char>(value >> 8),
                        static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
  write(at, std::string_view(bytes, 4));
}

void FatImage::write16(std::uint64_t at, std::uint16_t value) const {
  const char bytes[] = {static_cast<char>(value), static_cast<char>(value >> 8)};
  write(at, std::string_view(bytes, 2));
}

std::uint32_t FatImage::read32(std::uint64_t at) const {
  // Two little-endian halves, with the high half taken from at + 2.
  return read16(at) | read16(at + 2) << 16;
}

std::uint32_t FatImage::read16(std::uint64_t at) const {
  const std::string bytes = read(at, 2);
  return static_cast<std::uint8_t>(bytes[0]) | static_cast<std::uint8_t>(bytes[1]) << 8;
}

ToolRun list_volume_files(const FatImage& image) {
  return list_volume_files(image.file().string(), image.offset());
}

ToolRun list_volume_files(const std::string& path, std::uint64_t offset) {
  return run_tool(VOLUME_FILES_PROGRAM, {path, std::to_string(offset)});
}

ToolRun write_volume_head(const FatImage& image, const std::string& path,
                          const std::string& source) {
  return run_tool(VOLUME_HEAD_PROGRAM,
                  {image.file().string(), std::to_string(image.offset()), path, source});
}

std::string noise(std::size_t size, std::uint32_t seed) {
  // The same seed always gives the same bytes; each byte is the low 8 bits of one generator
  // output.
  std::mt19937 generate(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(generate());
  return bytes;
}

std::vector<std::string> expected_lines(const fs::path& tree) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    const std::string path = fs::relative(entry.path(), tree).generic_string();
    // Folders become "-\tpath/" and files become "size\tpath", with '/' separators relative to the
    // tree; sorting makes the order of traversal irrelevant.
    lines.push_back(entry.is_directory() ? "-\t" + path + "/"
                                         : std::to_string(entry.file_size()) + "\t" + path);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> sorted_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  // Splits on '\n' and drops it, so a final line with no newline is kept as well.
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace veldrin_desktop::testing
