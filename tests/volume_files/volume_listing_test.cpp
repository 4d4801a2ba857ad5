// The listing of volumes that mkfs.fat and mtools wrote, compared with the files they were given.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "fat_image.hpp"
#include "support/loop_device.hpp"
#include "support/temp_dir.hpp"
#include "volume_files/volume_image.hpp"
#include "volume_files/volume_listing.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1 << 20;

void write_sized(const fs::path& file, std::uint64_t size) {
  fs::create_directories(file.parent_path());
  write_file(file, std::string(size, 'v'));
}

// What the windows mode copies, in little: long names with spaces and Chinese characters, a file
// five folders deep, an empty file and an empty folder, files that fill one cluster exactly and
// by one byte more, a name of many long-name entries, a folder of more entries than one cluster
// holds, and names that mtools keeps as short names alone, each case of letters by the entry's
// case bits and a letter beyond ASCII in its code page.
void write_tree(const fs::path& tree, std::uint32_t cluster_bytes) {
  write_sized(tree / "安装 说明 文件.txt", 10);
  write_sized(tree / "名称 很长 的 文件夹/子 目录 一/c/d/e/最深 的 文件.bin", 1);
  write_sized(tree / "空 文件.txt", 0);
  fs::create_directories(tree / "empty folder");
  write_sized(tree / "one cluster.bin", cluster_bytes);
  write_sized(tree / "one cluster and one byte.bin", cluster_bytes + 1);
  write_sized(tree /
                  "A name long enough to take many long-name entries, more than one hundred "
                  "characters in all, spaces too.txt",
              3);
  for (int i = 0; i < 120; ++i)
    write_sized(tree / "many" / ("第 " + std::to_string(i) + " 个 文件.txt"), i);
  const char* cases[] = {"abc.txt", "ABC.TXT", "abc.TXT", "ABC.txt", "Abc.Txt", "é.txt", "ÉTÉ.TXT"};
  for (std::size_t i = 0; i < std::size(cases); ++i)
    write_sized(tree / ("case " + std::to_string(i)) / cases[i], i);
}

struct ShapeCase {
  const char* what;
  VolumeShape shape;
};

TEST(VolumeFiles, ListEveryFileAndFolderThatWasWrittenWhateverTheGeometry) {
  const ShapeCase cases[] = {
      {"512-byte sectors and clusters", {512, 1, 0, 64 << 10}},
      {"4096-byte sectors and clusters", {4096, 1, 0, 300 << 10}},
      {"32 KiB clusters of 4096-byte sectors", {4096, 8, 0, 2100 << 10}},
      {"at 1 MiB into its file, 4 KiB clusters", {512, 8, kMiB, 300 << 10}},
  };
  for (const auto& [what, shape] : cases) {
    SCOPED_TRACE(what);
    TempDir dir;
    const FatImage image(dir / "volume.img", shape);
    write_tree(dir / "tree", image.cluster_bytes());
    image.copy_tree(dir / "tree");

    const ToolRun listed = list_volume_files(image);
    EXPECT_EQ(listed.exit_code, 0);
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(sorted_lines(listed.out), expected_lines(dir / "tree"));

    // The windows mode names the disk through a descriptor it holds.
    const ToolRun by_descriptor = run_tool(
        "bash", {"-c", "exec 7<\"$1\" && exec \"$2\" /proc/self/fd/7 \"$3\"", "listing",
                 image.file().string(), VOLUME_FILES_PROGRAM, std::to_string(shape.offset)});
    EXPECT_EQ(by_descriptor.exit_code, 0) << by_descriptor.err;
    EXPECT_EQ(by_descriptor.out, listed.out);
    // And a disk is a block device, where this machine can make one.
    if (const auto loop = LoopDevice::attach(image.file())) {
      const ToolRun on_device = list_volume_files(loop->path(), shape.offset);
      EXPECT_EQ(on_device.exit_code, 0) << on_device.err;
      EXPECT_EQ(on_device.out, listed.out);
    }
  }
}

TEST(VolumeFiles, ListAFolderBeforeWhatItHoldsInTheFoldersOwnOrder) {
  TempDir dir;
  const FatImage image(dir / "volume.img", {});
  const std::string three = dir.write("three", "abc");
  image.make_folder("b");
  image.copy_file(three, "a.txt");
  image.copy_file(dir.write("one", "x"), "b/c.txt");
  image.make_folder("b/d");
  image.make_folder("b/d/e");
  image.copy_file(three, "b/z.txt");
  image.copy_file(three, "Z.TXT");

  const ToolRun listed = list_volume_files(image);
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.out,
            "-\tb/\n"
            "1\tb/c.txt\n"
            "-\tb/d/\n"
            "-\tb/d/e/\n"
            "3\tb/z.txt\n"
            "3\ta.txt\n"
            "3\tZ.TXT\n");
}

TEST(VolumeFiles, ListsAFileOf300MiB) {
  TempDir dir;
  const FatImage image(dir / "volume.img", {512, 8, 0, 512 << 10});
  const fs::path large = dir / "large.bin";
  write_file(large, "");
  fs::resize_file(large, 300 * kMiB);
  image.copy_file(large, "large.bin");

  const ToolRun listed = list_volume_files(image);
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "314572800\tlarge.bin\n");
}

// Where the listing says a file's bytes begin is where mtools put them: its first cluster's bytes
// are found there in the image, and nowhere else.
TEST(VolumeFiles, GiveWhereEachFilesBytesBegin) {
  TempDir dir;
  const FatImage image(dir / "volume.img", {512, 1, kMiB, 64 << 10});
  const std::uint32_t cluster = image.cluster_bytes();
  const std::map<std::string, std::string> files = {
      {"one cluster.bin", noise(cluster, 1)},
      {"several clusters.bin", noise(3 * cluster + 5, 2)},
      {"a/b/deep.bin", noise(40, 3)},
      {"a name of several long-name entries, a cluster and a byte.bin", noise(cluster + 1, 4)},
      {"empty.bin", ""},
  };
  for (const auto& [path, bytes] : files) {
    fs::create_directories((dir / "tree" / path).parent_path());
    write_file(dir / "tree" / path, bytes);
  }
  image.copy_tree(dir / "tree");

  struct Place {
    bool folder;
    std::uint64_t first_byte;
    std::uint32_t cluster_bytes;
  };
  std::map<std::string, Place> listed;
  auto volume = volume_files::VolumeImage::open(image.file(), image.offset(),
                                                volume_files::VolumeImage::Access::read_only);
  ASSERT_TRUE(volume) << volume.error();
  const auto ok =
      volume_files::list_volume(volume->reader(), [&](const volume_files::VolumeEntry& entry) {
        listed[std::string(entry.path)] = {entry.folder, entry.first_byte, entry.cluster_bytes};
      });
  ASSERT_TRUE(ok) << ok.error();

  const std::string whole = image.read(0, fs::file_size(image.file()));
  for (const auto& [path, bytes] : files) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(listed.contains(path));
    const Place& place = listed[path];
    EXPECT_EQ(place.cluster_bytes, cluster);
    if (bytes.empty()) {
      EXPECT_EQ(place.first_byte, 0u);
      continue;
    }
    const std::string head = bytes.substr(0, std::min<std::size_t>(bytes.size(), cluster));
    const std::size_t found = whole.find(head);
    EXPECT_EQ(found, image.offset() + place.first_byte);
    EXPECT_EQ(whole.rfind(head), found);
  }
  for (const char* folder : {"a/", "a/b/"}) {
    ASSERT_TRUE(listed.contains(folder));
    EXPECT_TRUE(listed[folder].folder);
    EXPECT_EQ(listed[folder].first_byte, 0u);
  }
}

// A long name whose parts do not hold together, or that is no name, is not the file's name: the
// short name is, as Windows shows it.
TEST(VolumeFiles, ShowTheShortNameWhenTheLongNameDoesNotHold) {
  struct Case {
    const char* what;
    // Byte `at` of entry `part` becomes `to`: 0 is the long-name part stored first (the name's
    // end), 1 the next, 2 the short entry.
    int part;
    int at;
    char to;
    const char* shown;
  };
  const Case cases[] = {
      {"sound", 0, 0, 0x42, "a long file name.txt"},
      {"a part with another checksum", 1, 13, 0x11, "ALONGF~1.TXT"},
      {"parts out of sequence", 1, 0, 0x02, "ALONGF~1.TXT"},
      {"the name's end deleted", 0, 0, '\xE5', "ALONGF~1.TXT"},
      {"its start deleted", 1, 0, '\xE5', "ALONGF~1.TXT"},
      {"the name's end part of another type", 0, 12, 0x01, "ALONGF~1.TXT"},
      {"a lone surrogate", 1, 2, '\xD8', "ALONGF~1.TXT"},
      {"a slash", 1, 1, '/', "ALONGF~1.TXT"},
      {"a line break", 1, 1, '\n', "ALONGF~1.TXT"},
      {"the name ended in its first part", 1, 3, 0x00, "ALONGF~1.TXT"},
      // Part 2 is the short entry: renamed by a system that knows no long names.
      {"the short name changed", 2, 7, '2', "ALONGF~2.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const FatImage image(dir / "volume.img", {});
    image.copy_file(dir.write("two", "xy"), "a long file name.txt");
    // 20 characters: two parts before the short entry.
    const std::uint64_t short_entry = image.entry_at(image.root_cluster(), "ALONGF~1TXT");
    image.write(short_entry - 64 + 32 * static_cast<std::uint64_t>(c.part) +
                    static_cast<std::uint64_t>(c.at),
                std::string(1, c.to));

    const ToolRun listed = list_volume_files(image);
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, std::string("2\t") + c.shown + "\n");
  }
}

}  // namespace
}  // namespace veldrin_desktop::testing
