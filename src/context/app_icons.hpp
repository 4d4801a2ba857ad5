#pragma once

// The application icon images (the icon group of the executable's resources), as PNG files
// compiled into the program: 16, 24, 32, 48, 64 and 256 pixels square, in that order.

#include <cstdint>
#include <span>

namespace veldrin_desktop {

struct IconImage {
  int size;  // width and height in pixels
  std::span<const std::uint8_t> png;
};

std::span<const IconImage> application_icon_images();

}  // namespace veldrin_desktop
