// veldrin-volume-head IMAGE OFFSET PATH SOURCE: writes all of SOURCE's bytes over the first bytes
// of the file PATH of the FAT32 volume that starts OFFSET bytes into IMAGE (a disk, a regular file,
// or /proc/self/fd/N), in place. The windows mode streams a file to the volume with mtools before
// its first bytes are final, and mtools cannot write into a file it has copied. PATH is the file's
// path as veldrin-volume-files prints it (no leading '/'); SOURCE is a regular file of at least
// one byte, at most one cluster of the volume and at most the file's size. The file's size, its
// other bytes, and every other byte of IMAGE stay as they are.
//
// The whole volume is listed, and so checked as veldrin-volume-files checks it, before anything
// is written. The bytes go through the page cache, as mtools writes the rest of the volume, and
// are read back through it: the caller flushes the disk once, when the whole volume is written,
// rather than the drive standing idle for a flush of its own between two files.
//
// Exit code 0 once the bytes read back are SOURCE's; 1, with one line on standard error that says
// why, when the volume is faulty, PATH names no file or a folder, SOURCE cannot be read or does
// not fit, in all of which nothing is written, or when writing or reading back fails or reads
// back other bytes; 2 for a wrong command line.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"
#include "platform/helper_program.hpp"
#include "volume_files/file_head.hpp"
#include "volume_files/volume_image.hpp"

namespace {

using namespace veldrin_desktop;
using volume_files::VolumeImage;

constexpr const char* kProgram = "veldrin-volume-head";

// SOURCE's length, before anything else is read, so that one too long is refused unread.
Outcome<std::uint64_t> source_length(const File& source, const std::string& name) {
  auto metadata = source.metadata();
  if (!metadata)
    return fail("cannot read " + name + ": " + metadata.error());
  if (!metadata->is_regular_file)
    return fail(name + " is no regular file");
  if (metadata->length == 0)
    return fail(name + " is empty: there are no bytes to write");
  return metadata->length;
}

// Exactly `length` bytes: a file that has grown or shrunk since its length was taken is refused.
Outcome<std::vector<std::byte>> read_source(File& source, const std::string& name,
                                            std::size_t length) {
  std::vector<std::byte> bytes(length + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto count = source.read(std::span(bytes).subspan(got));
    if (!count)
      return fail("cannot read " + name + ": " + count.error());
    if (*count == 0)
      break;
    got += *count;
  }
  if (got != length)
    return fail(name + " changed its length while it was read");
  bytes.resize(length);
  return bytes;
}

Outcome<void> write_head(const std::string& image_path, std::uint64_t offset, std::string_view path,
                         const std::string& source_path) {
  auto source = File::open_for_reading(source_path);
  if (!source)
    return fail("cannot open " + source_path + ": " + source.error());
  auto length = source_length(*source, source_path);
  if (!length)
    return fail(std::move(length).error());
  auto image = VolumeImage::open(image_path, offset, VolumeImage::Access::read_write);
  if (!image)
    return fail(std::move(image).error());
  auto head = volume_files::find_file_head(image->reader(), path, *length);
  if (!head)
    return fail(std::move(head).error());
  auto bytes = read_source(*source, source_path, static_cast<std::size_t>(*length));
  if (!bytes)
    return fail(std::move(bytes).error());

  // Reading the bytes to be replaced first proves that the image holds them: a write past the end
  // of an image cut short inside the volume would make it longer instead of failing.
  std::vector<std::byte> on_volume(bytes->size());
  if (auto held = image->read(head->first_byte, on_volume); !held)
    return held;
  if (auto written = image->write(head->first_byte, *bytes); !written)
    return written;
  if (auto read_back = image->read(head->first_byte, on_volume); !read_back)
    return read_back;
  if (on_volume != *bytes)
    return fail("the bytes read back from " + image_path + " at byte " +
                std::to_string(offset + head->first_byte) + " are not those of " + source_path);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto offset = volume_files::parse_offset(argc == 5 ? argv[2] : "");
  if (argc != 5 || !offset || std::string_view(argv[3]).empty()) {
    std::fprintf(stderr,
                 "usage: %s IMAGE OFFSET PATH SOURCE (OFFSET: the FAT32 volume's first byte, in "
                 "decimal; PATH: the file as veldrin-volume-files lists it)\n",
                 kProgram);
    return 2;
  }
  if (auto written = write_head(argv[1], *offset, argv[3], argv[4]); !written)
    return refuse(kProgram, written.error());
  return 0;
}
