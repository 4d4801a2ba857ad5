// The first bytes of one file of a volume that mkfs.fat and mtools wrote, written over in place by
// veldrin-volume-head: mtools reads back the new bytes there and every other byte as it was, and
// no other byte of the image changes. What the program must not write is refused, with the image
// untouched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fat_image.hpp"
#include "support/loop_device.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr const char* kLongName =
    "A name long enough to take several long-name entries of its own.swm";

// Where two images differ: from the first byte that differs to one past the last.
struct Changed {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

std::optional<Changed> changed_bytes(const fs::path& before, const fs::path& after) {
  std::ifstream old_bytes(before, std::ios::binary);
  std::ifstream new_bytes(after, std::ios::binary);
  std::optional<Changed> changed;
  std::string old_chunk(kMiB, '\0');
  std::string new_chunk(kMiB, '\0');
  for (std::uint64_t at = 0;; at += kMiB) {
    old_bytes.read(old_chunk.data(), kMiB);
    new_bytes.read(new_chunk.data(), kMiB);
    const auto count = static_cast<std::size_t>(std::max(old_bytes.gcount(), new_bytes.gcount()));
    if (count == 0)
      return changed;
    for (std::size_t i = 0; i < count; ++i) {
      if (old_chunk[i] == new_chunk[i])
        continue;
      if (!changed)
        changed = Changed{at + i, 0};
      changed->end = at + i + 1;
    }
  }
}

// The image as it is now, its holes kept, to compare the image with once the program has run.
fs::path snapshot(const FatImage& image, const TempDir& dir) {
  const fs::path copy = dir / "before.img";
  const ToolRun copied = run_tool("cp", {"--sparse=always", image.file().string(), copy.string()});
  if (copied.exit_code != 0)
    throw std::runtime_error("cannot copy the image: " + copied.err);
  return copy;
}

// What the windows mode writes, in little: parts of a split WIM with a file's start and end in
// clusters of their own, a file of exactly one cluster, one in a subfolder, a long name, a small
// file, an empty file and an empty folder. Paths as the listing gives them, and their bytes.
std::map<std::string, std::string> volume_files(std::uint32_t cluster_bytes) {
  return {
      {"install.swm", noise(3 * cluster_bytes + 100, 1)},
      {"one cluster.bin", noise(cluster_bytes, 2)},
      {"sources/sub folder/install2.swm", noise(2 * cluster_bytes + 7, 3)},
      {kLongName, noise(cluster_bytes + 300, 4)},
      {"small.txt", noise(100, 5)},
      {"empty.txt", ""},
  };
}

void write_volume_files(const FatImage& image, const TempDir& dir,
                        const std::map<std::string, std::string>& files) {
  const fs::path tree = dir / "tree";
  for (const auto& [path, bytes] : files) {
    fs::create_directories((tree / path).parent_path());
    write_file(tree / path, bytes);
  }
  fs::create_directories(tree / "empty folder");
  image.copy_tree(tree);
}

TEST(VolumeHead, WritesTheFirstBytesOfOneFileAndNoOtherByte) {
  struct Shape {
    const char* what;
    VolumeShape shape;
  };
  const Shape shapes[] = {
      {"512-byte clusters at the file's start", {512, 1, 0, 64 << 10}},
      {"4 KiB clusters 1 MiB into the file, as on the disk", {512, 8, kMiB, 300 << 10}},
  };
  struct Case {
    const char* what;
    std::string path;
    std::size_t length;  // 0 for one cluster
  };
  const Case cases[] = {
      {"a WIM header over a file of several clusters", "install.swm", 208},
      {"a whole cluster over a file of one cluster", "one cluster.bin", 0},
      {"a whole cluster over a file in a subfolder", "sources/sub folder/install2.swm", 0},
      {"one byte over a file of a long name", kLongName, 1},
      {"as many bytes as the file holds", "small.txt", 100},
  };
  for (const auto& [shape_what, shape] : shapes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shape_what) + ", " + c.what);
      TempDir dir;
      const FatImage image(dir / "volume.img", shape);
      std::map<std::string, std::string> files = volume_files(image.cluster_bytes());
      write_volume_files(image, dir, files);
      const ToolRun listed = list_volume_files(image);
      ASSERT_EQ(listed.exit_code, 0) << listed.err;
      const fs::path before = snapshot(image, dir);
      const std::size_t length = c.length != 0 ? c.length : image.cluster_bytes();
      const std::string head = noise(length, 99);

      const ToolRun run = write_volume_head(image, c.path, dir.write("head", head));
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.out, "");

      files[c.path].replace(0, length, head);
      for (const auto& [path, bytes] : files)
        EXPECT_TRUE(image.file_bytes(path) == bytes) << path << " reads back otherwise";
      EXPECT_EQ(list_volume_files(image).out, listed.out);
      EXPECT_EQ(fs::file_size(image.file()), fs::file_size(before));
      // What mtools reads back is the new head; that no more than its length of bytes changed
      // shows that nothing else was written.
      const auto changed = changed_bytes(before, image.file());
      ASSERT_TRUE(changed);
      EXPECT_LE(changed->end - changed->first, length);
    }
  }
}

// The windows mode names the disk through a descriptor it holds, and a disk is a block device.
TEST(VolumeHead, WritesThroughADescriptorAndOnABlockDevice) {
  TempDir dir;
  const FatImage image(dir / "volume.img", {512, 1, kMiB, 64 << 10});
  const std::string part = noise(3000, 1);
  image.copy_file(dir.write("part", part), "install.swm");
  const std::string offset = std::to_string(image.offset());

  const std::string header = noise(208, 2);
  const ToolRun by_descriptor =
      run_tool("bash", {"-c", "exec 7<>\"$1\" && exec \"$2\" /proc/self/fd/7 \"$3\" \"$4\" \"$5\"",
                        "head", image.file().string(), VOLUME_HEAD_PROGRAM, offset, "install.swm",
                        dir.write("header", header)});
  EXPECT_EQ(by_descriptor.exit_code, 0) << by_descriptor.err;
  EXPECT_TRUE(image.file_bytes("install.swm") == header + part.substr(208));

  if (const auto loop = LoopDevice::attach(image.file())) {
    const std::string again = noise(208, 3);
    const ToolRun on_device = run_tool(
        VOLUME_HEAD_PROGRAM, {loop->path(), offset, "install.swm", dir.write("again", again)});
    EXPECT_EQ(on_device.exit_code, 0) << on_device.err;
    // The bytes wait in the device's page cache until the disk is flushed, as the windows mode
    // flushes it once the whole volume is written; only then does the file beneath hold them.
    const ToolRun flushed = run_tool("sync", {loop->path()});
    ASSERT_EQ(flushed.exit_code, 0) << flushed.err;
    EXPECT_TRUE(image.file_bytes("install.swm") == again + part.substr(208));
  }
}

// A volume 1 MiB into its file, of 512-byte clusters; the entries and bytes the cases break.
struct Refusing {
  explicit Refusing(const TempDir& dir) : image(dir / "volume.img", {512, 1, kMiB, 64 << 10}) {
    image.make_folder("sub");
    image.copy_file(dir.write("small", noise(100, 1)), "small.txt");
    image.copy_file(dir.write("empty", ""), "empty.txt");
    image.copy_file(dir.write("a", "a"), "A.TXT");
    image.copy_file(dir.write("b", "b"), "B.TXT");
    // Clusters between the folders and install.swm's, so that an image cut short between them
    // still holds every folder whole.
    image.copy_file(dir.write("filler", noise(256 << 10, 2)), "filler.bin");
    image.copy_file(dir.write("install", noise(3000, 3)), "install.swm");
    // Listed after install.swm: a fault in it is found only by listing the whole volume.
    image.copy_file(dir.write("later", noise(1000, 4)), "later.bin");
    const std::uint32_t root = image.root_cluster();
    install = image.entry_at(root, "INSTALL SWM");
    later = image.entry_at(root, "LATER   BIN");
    b = image.entry_at(root, "B       TXT");
  }

  FatImage image;
  std::uint64_t install, later, b;
};

TEST(VolumeHead, RefusesWhatItMustNotWriteAndWritesNothing) {
  using Source = std::function<std::string(const TempDir&)>;
  const auto bytes = [](std::size_t length) -> Source {
    return [length](const TempDir& dir) { return dir.write("source", noise(length, 9)); };
  };
  struct Case {
    const char* what;
    const char* path;
    Source source;
    std::function<void(Refusing&)> apply;
    const char* said;
  };
  const Case cases[] = {
      {"a path the volume lacks", "missing.swm", bytes(208), nullptr,
       "the volume holds no file missing.swm"},
      {"a path with a leading slash", "/install.swm", bytes(208), nullptr,
       "the volume holds no file /install.swm"},
      {"a folder", "sub", bytes(1), nullptr, "sub is a folder, not a file"},
      {"a folder with its slash", "sub/", bytes(1), nullptr, "sub/ is a folder, not a file"},
      {"a file shorter than SOURCE", "small.txt", bytes(101), nullptr,
       "the file small.txt holds 100 bytes, fewer than the 101 to write over its start"},
      {"an empty file", "empty.txt", bytes(1), nullptr, "the file empty.txt holds 0 bytes"},
      {"SOURCE longer than a cluster", "install.swm", bytes(513), nullptr,
       "the 513 bytes to write are more than one cluster of 512 bytes"},
      {"SOURCE empty", "install.swm", bytes(0), nullptr, "source is empty"},
      {"SOURCE a folder", "install.swm", [](const TempDir& dir) { return dir.path().string(); },
       nullptr, "is no regular file"},
      {"SOURCE missing", "install.swm", [](const TempDir& dir) { return dir.file("missing"); },
       nullptr, "missing: No such file or directory"},
      {"a fault in a file listed after it", "install.swm", bytes(208),
       [](Refusing& v) { v.image.set_fat(v.image.entry_cluster(v.later), 0); },
       "the file later.bin: its cluster chain holds cluster"},
      {"a fault in the file itself", "install.swm", bytes(208),
       [](Refusing& v) { v.image.set_entry_size(v.install, 5000); },
       "the file install.swm: its 5000 bytes take 10 clusters"},
      {"two entries of that path", "A.TXT", bytes(1),
       [](Refusing& v) { v.image.write(v.b, "A       TXT"); },
       "the volume holds 2 entries named A.TXT"},
      {"an image that ends before the file's bytes", "install.swm", bytes(208),
       [](Refusing& v) {
         const std::uint64_t bytes_at = v.image.cluster_at(v.image.entry_cluster(v.install));
         fs::resize_file(v.image.file(), bytes_at / (64 << 10) * (64 << 10));
       },
       "volume.img ends before byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Refusing volume(dir);
    if (c.apply)
      c.apply(volume);
    const fs::path before = snapshot(volume.image, dir);

    const ToolRun run = write_volume_head(volume.image, c.path, c.source(dir));
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("veldrin-volume-head: ")) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(fs::file_size(volume.image.file()), fs::file_size(before));
    EXPECT_FALSE(changed_bytes(before, volume.image.file()));
  }
}

TEST(VolumeHead, AWrongCommandLineIsRefusedWithItsUsage) {
  TempDir dir;
  const FatImage image(dir / "volume.img", {});
  image.copy_file(dir.write("part", noise(3000, 1)), "install.swm");
  const fs::path before = snapshot(image, dir);
  const std::string file = image.file().string();
  const std::string source = dir.write("source", noise(208, 2));
  const std::vector<std::vector<std::string>> lines = {
      {},
      {file, "0", "install.swm"},
      {file, "-1", "install.swm", source},
      {file, "1MiB", "install.swm", source},
      {file, "18446744073709551616", "install.swm", source},
      {file, "0", "", source},
      {file, "0", "install.swm", source, source},
  };
  for (const auto& args : lines) {
    const ToolRun run = run_tool(VOLUME_HEAD_PROGRAM, args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("usage: veldrin-volume-head IMAGE OFFSET PATH SOURCE"))
        << run.err;
  }
  EXPECT_FALSE(changed_bytes(before, image.file()));

  const ToolRun missing =
      run_tool(VOLUME_HEAD_PROGRAM, {(dir / "missing.img").string(), "0", "install.swm", source});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "veldrin-volume-head: cannot open " + (dir / "missing.img").string() +
                             ": No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace veldrin_desktop::testing
