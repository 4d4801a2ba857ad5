// veldrin-volume-files IMAGE OFFSET: lists every file of the FAT32 volume that starts OFFSET bytes
// into IMAGE (a disk, a regular file, or /proc/self/fd/N), so that the windows mode can check what
// it wrote with mtools against the ISO without mounting it. One line per file, "SIZE<TAB>PATH",
// and one per folder, "-<TAB>PATH/", in the volume's own order, a folder before what it holds;
// see volume_files/volume_listing.hpp for the names. The image is only read.
//
// Exit code 0 once the whole volume is listed; 1 when the volume is faulty or cannot be read, with
// one line on standard error that says why (what was printed until then is no listing); 2 for a
// wrong command line.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/system_error.hpp"
#include "volume_files/volume_listing.hpp"

namespace {

using namespace veldrin_desktop;

constexpr const char* kProgram = "veldrin-volume-files";

int refuse(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", kProgram, reason.c_str());
  return 1;
}

// Reads whole, through interrupted and partial reads; the image's own end inside the volume is a
// fault of its own, named as such.
Outcome<void> read_exactly(int descriptor, std::string_view image, std::uint64_t at,
                           std::span<std::byte> into) {
  while (!into.empty()) {
    if (at > static_cast<std::uint64_t>(INT64_MAX) - into.size())
      return fail("the volume reaches past the largest offset a file can have");
    const ssize_t count = ::pread(descriptor, into.data(), into.size(), static_cast<off_t>(at));
    if (count < 0 && errno == EINTR)
      continue;
    if (count < 0)
      return fail("cannot read " + std::string(image) + " at byte " + std::to_string(at) + ": " +
                  last_system_error_text());
    if (count == 0)
      return fail(std::string(image) + " ends before byte " + std::to_string(at) +
                  ", inside the volume");
    into = into.subspan(static_cast<std::size_t>(count));
    at += static_cast<std::uint64_t>(count);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t offset = 0;
  const std::string_view offset_text = argc == 3 ? argv[2] : "";
  const auto [end, error] =
      std::from_chars(offset_text.data(), offset_text.data() + offset_text.size(), offset);
  if (argc != 3 || offset_text.empty() || error != std::errc() ||
      end != offset_text.data() + offset_text.size()) {
    std::fprintf(stderr, "usage: %s IMAGE OFFSET (the FAT32 volume's first byte, in decimal)\n",
                 kProgram);
    return 2;
  }
  const std::string image = argv[1];
  const int descriptor = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return refuse("cannot open " + image + ": " + last_system_error_text());

  const volume_files::ReadAt read = [&](std::uint64_t at, std::span<std::byte> into) {
    if (at > UINT64_MAX - offset)
      return Outcome<void>(fail("the volume reaches past the largest offset a file can have"));
    return read_exactly(descriptor, image, offset + at, into);
  };
  auto listed = volume_files::list_volume(read, [](const volume_files::VolumeEntry& entry) {
    const std::string line = volume_files::listing_line(entry);
    std::fwrite(line.data(), 1, line.size(), stdout);
  });
  ::close(descriptor);
  if (!listed) {
    std::fflush(stdout);
    return refuse(listed.error());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return refuse("cannot write the listing: " + last_system_error_text());
  return 0;
}
