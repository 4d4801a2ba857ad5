// veldrin-volume-files IMAGE OFFSET: lists every file of the FAT32 volume that starts OFFSET bytes
// into IMAGE (a disk, a regular file, or /proc/self/fd/N), so that the windows mode can check what
// it wrote with mtools against the ISO without mounting it. One line per file, "SIZE<TAB>PATH",
// and one per folder, "-<TAB>PATH/", in the volume's own order, a folder before what it holds;
// see volume_files/volume_listing.hpp for the names. The image is only read.
//
// Exit code 0 once the whole volume is listed; 1 when the volume is faulty or cannot be read, with
// one line on standard error that says why (what was printed until then is no listing); 2 for a
// wrong command line.

#include <cstdio>
#include <string>

#include "platform/helper_program.hpp"
#include "platform/system_error.hpp"
#include "volume_files/volume_image.hpp"
#include "volume_files/volume_listing.hpp"

namespace {

using namespace veldrin_desktop;

constexpr const char* kProgram = "veldrin-volume-files";

}  // namespace

int main(int argc, char** argv) {
  const auto offset = volume_files::parse_offset(argc == 3 ? argv[2] : "");
  if (argc != 3 || !offset) {
    std::fprintf(stderr, "usage: %s IMAGE OFFSET (the FAT32 volume's first byte, in decimal)\n",
                 kProgram);
    return 2;
  }
  auto image = volume_files::VolumeImage::open(argv[1], *offset,
                                               volume_files::VolumeImage::Access::read_only);
  if (!image)
    return refuse(kProgram, image.error());

  auto listed =
      volume_files::list_volume(image->reader(), [](const volume_files::VolumeEntry& entry) {
        const std::string line = volume_files::listing_line(entry);
        std::fwrite(line.data(), 1, line.size(), stdout);
      });
  if (!listed) {
    std::fflush(stdout);
    return refuse(kProgram, listed.error());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    return refuse(kProgram, "cannot write the listing: " + last_system_error_text());
  return 0;
}
