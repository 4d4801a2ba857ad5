// Volumes broken in known ways after mkfs.fat and mtools wrote them: each is refused with exit
// code 1 and one line that says what is wrong.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fat_image.hpp"
#include "support/temp_dir.hpp"

namespace veldrin_desktop::testing {
namespace {

namespace fs = std::filesystem;

// A volume of 512-byte clusters with big.bin of four clusters, other.bin of two, an empty file,
// and a file two folders deep; the places of their entries and clusters.
struct Broken {
  // The default shape is 512-byte sectors, one sector per cluster, offset 0 and a 64 MiB volume.
  // So big.bin's 3 * 512 + 1 = 1537 bytes take four clusters, and other.bin's 1000 bytes take two.
  explicit Broken(const TempDir& dir) : image(dir / "volume.img", {}) {
    image.copy_file(dir.write("big", std::string(3 * 512 + 1, 'b')), "big.bin");
    image.copy_file(dir.write("other", std::string(1000, 'o')), "other.bin");
    image.copy_file(dir.write("empty", ""), "empty.txt");
    image.make_folder("a");
    image.make_folder("a/b");
    image.copy_file(dir.write("f", "f"), "a/b/f.txt");
    // entry_at searches only a folder's first cluster. Names are passed as stored: eight name
    // bytes and three extension bytes, padded with spaces, so a folder's extension is blank.
    const std::uint32_t root = image.root_cluster();
    big = image.entry_at(root, "BIG     BIN");
    other = image.entry_at(root, "OTHER   BIN");
    empty = image.entry_at(root, "EMPTY   TXT");
    a = image.entry_at(root, "A          ");
    // b's entry lies in a's folder, whose first cluster is the one a's entry names.
    b = image.entry_at(image.entry_cluster(a), "B          ");
    // Following big.bin's chain through the FAT: each fat() call gives the next cluster, so
    // big_third is the third of its four clusters, and the cases rewrite these links.
    big_first = image.entry_cluster(big);
    big_second = image.fat(big_first);
    big_third = image.fat(big_second);
  }

  FatImage image;
  // Byte positions in the image file of each directory entry, for the set_entry_* edits.
  std::uint64_t big, other, empty, a, b;
  std::uint32_t big_first, big_second, big_third;
};

TEST(VolumeFaults, AreRefusedWithOneLineThatNamesThem) {
  // The FAT32 end-of-chain value. Writing it as big_second's link cuts the chain after two
  // clusters, though 1537 bytes need four.
  constexpr std::uint32_t kEnd = 0x0FFFFFFF;
  struct Case {
    const char* what;
    std::function<void(Broken&)> apply;
    const char* said;
  };
  // With offset 0, boot sector fields are edited at their byte positions in the file: 510 for the
  // signature, 11 for bytes per sector, 13 for sectors per cluster, 16 for the FAT count, 22 for
  // the 16-bit FAT size, 32 for total sectors, 40 for the FAT-in-use flags, 42 for the version and
  // 44 for the root cluster. The slash case writes '/' at empty.txt's third name byte, so "EMPTY
  // TXT" becomes "EM/TY   TXT", whose hex the message shows.
  const Case cases[] = {
      {"a chain that ends early", [](Broken& v) { v.image.set_fat(v.big_second, kEnd); },
       "the file big.bin: its 1537 bytes take 4 clusters of 512 bytes, but its cluster chain ends "
       "after 2 (a truncated file)"},
      {"a size beyond the chain", [](Broken& v) { v.image.set_entry_size(v.big, 5000); },
       "(a truncated file)"},
      {"a chain beyond the size", [](Broken& v) { v.image.set_entry_size(v.big, 512); },
       "the file big.bin: its cluster chain goes on past the 1 clusters its 512 bytes take"},
      {"a chain that loops", [](Broken& v) { v.image.set_fat(v.big_third, v.big_first); },
       "the file big.bin: its cluster chain loops"},
      {"a chain that loops onto its own cluster",
       [](Broken& v) { v.image.set_fat(v.big_first, v.big_first); },
       "the file big.bin: its cluster chain loops"},
      {"a chain that leaves the volume",
       [](Broken& v) { v.image.set_fat(v.big_second, 0x0FFFFFF0); },
       "the file big.bin: its cluster chain leaves the volume"},
      {"a free cluster in a chain", [](Broken& v) { v.image.set_fat(v.big_second, 0); },
       "which the FAT marks free"},
      {"a bad cluster in a chain", [](Broken& v) { v.image.set_fat(v.big_second, 0x0FFFFFF7); },
       "which the FAT marks bad"},
      {"a first cluster outside the volume",
       [](Broken& v) { v.image.set_entry_cluster(v.big, 0x0FFFFFF0); },
       "the file big.bin: its first cluster 268435440 lies outside the volume's clusters"},
      {"two files that share clusters",
       [](Broken& v) { v.image.set_entry_cluster(v.other, v.big_third); },
       "belongs to another file or folder already"},
      {"a chain that runs into another's",
       [](Broken& v) { v.image.set_fat(v.image.entry_cluster(v.other), v.big_third); },
       "belongs to another file or folder already"},
      {"an empty file with clusters", [](Broken& v) { v.image.set_entry_cluster(v.empty, 3000); },
       "the file empty.txt: it is empty but starts at cluster 3000"},
      {"a file of bytes without clusters", [](Broken& v) { v.image.set_entry_cluster(v.big, 0); },
       "the file big.bin: its first cluster 0 lies outside"},
      {"a folder inside itself",
       [](Broken& v) { v.image.set_entry_cluster(v.b, v.image.entry_cluster(v.a)); },
       "the folder a/b/: it starts where the folder a/ does, which holds it (a folder inside "
       "itself)"},
      {"a folder that starts where the root does",
       [](Broken& v) { v.image.set_entry_cluster(v.b, v.image.root_cluster()); },
       "the folder a/b/: it starts where the root folder does"},
      {"a folder at cluster 0, the root's in \"..\"",
       [](Broken& v) { v.image.set_entry_cluster(v.a, 0); },
       "the folder a/: it starts where the root folder does"},
      {"a folder whose chain loops",
       [](Broken& v) { v.image.set_fat(v.image.root_cluster(), v.image.root_cluster()); },
       "the root folder: its cluster chain loops"},
      {"a short name with a slash", [](Broken& v) { v.image.write(v.empty + 2, "/"); },
       "the root folder: an entry has no valid name (short name bytes 454D2F5459202020545854)"},
      {"no boot signature", [](Broken& v) { v.image.write(510, std::string(2, '\0')); },
       "no FAT32 volume: its boot sector lacks the signature 55 AA"},
      {"a sector of 300 bytes", [](Broken& v) { v.image.write16(11, 300); },
       "no FAT32 volume: its boot sector gives 300 bytes per sector"},
      {"three sectors per cluster", [](Broken& v) { v.image.write(13, "\x03"); },
       "gives 3 sectors per cluster"},
      {"a 16-bit FAT size", [](Broken& v) { v.image.write16(22, 256); }, "as FAT12 and FAT16 do"},
      {"no FAT", [](Broken& v) { v.image.write(16, std::string(1, '\0')); }, "and 0 FATs"},
      {"a later FAT32 version", [](Broken& v) { v.image.write16(42, 0x0100); },
       "FAT32 version 1.0"},
      {"the FAT in use beyond the FATs", [](Broken& v) { v.image.write16(40, 0x0082); },
       "names FAT 2 of 2 as the one in use"},
      {"a root folder outside the volume", [](Broken& v) { v.image.write32(44, 0x0FFFFFF0); },
       "its root folder starts at cluster 268435440, outside its clusters 2 to"},
      {"more sectors than the FATs take", [](Broken& v) { v.image.write32(32, 100); },
       "sectors hold no cluster after the FATs'"},
      {"an image that ends inside the volume",
       [](Broken& v) { fs::resize_file(v.image.file(), 64 << 10); },
       "volume.img ends before byte 1048576, inside the volume"},
  };
  // Each case gets a fresh folder and volume, so only one edit is present at a time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Broken volume(dir);
    // The untouched volume must list cleanly first, so any refusal afterwards comes from the
    // case's edit.
    ASSERT_EQ(list_volume_files(volume.image).exit_code, 0);
    c.apply(volume);

    const ToolRun listed = list_volume_files(volume.image);
    EXPECT_EQ(listed.exit_code, 1);
    ASSERT_FALSE(listed.err.empty());
    // The only newline is the last character, so the message is exactly one line.
    EXPECT_EQ(listed.err.find('\n'), listed.err.size() - 1) << listed.err;
    EXPECT_TRUE(listed.err.starts_with("veldrin-volume-files: ")) << listed.err;
    EXPECT_NE(listed.err.find(c.said), std::string::npos) << listed.err;
  }
}

// FAT16 is not what the windows mode writes: a sound FAT16 volume is refused too.
TEST(VolumeFaults, AFat16VolumeIsNoFat32Volume) {
  TempDir dir;
  // A 16 MiB volume of 512-byte sectors and clusters at offset 0, formatted as FAT16. It is sound,
  // yet is refused for its boot sector's layout alone.
  const FatImage image(dir / "volume.img", {512, 1, 0, 16 << 10, 16});
  const ToolRun listed = list_volume_files(image);
  EXPECT_EQ(listed.exit_code, 1);
  EXPECT_EQ(listed.err,
            "veldrin-volume-files: no FAT32 volume: its boot sector has a fixed root folder or a "
            "16-bit FAT size, as FAT12 and FAT16 do\n");
}

TEST(VolumeFaults, AWrongCommandLineIsRefusedWithItsUsage) {
  TempDir dir;
  const FatImage image(dir / "volume.img", {});
  // Each of these lines is malformed: no arguments, OFFSET missing, a negative offset, an offset
  // with a unit, and 2^64, which does not fit in 64 bits. The last adds an extra argument.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {image.file().string()},
      {image.file().string(), "-1"},
      {image.file().string(), "1MiB"},
      {image.file().string(), "18446744073709551616"},
      {image.file().string(), "0", "0"},
  };
  // Malformed arguments give exit code 2 and the usage text on stderr, with nothing on stdout.
  for (const auto& args : lines) {
    const auto run = run_tool(VOLUME_FILES_PROGRAM, args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("usage: veldrin-volume-files IMAGE OFFSET")) << run.err;
  }
  // A well-formed line naming a missing image gives exit code 1, not 2. The OS error text and
  // number follow the path.
  const ToolRun missing = list_volume_files((dir / "missing.img").string(), 0);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "veldrin-volume-files: cannot open " + (dir / "missing.img").string() +
                             ": No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace veldrin_desktop::testing
