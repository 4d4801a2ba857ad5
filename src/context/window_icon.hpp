#pragma once

// The default window icon, loaded from the application icon images at the system's icon size.

#include <cstdint>
#include <optional>
#include <vector>

namespace veldrin_desktop {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// The standard icon size of the system; a reported value below 1 counts as 32.
int system_icon_size();

// The image of the icon group that fits `size`, decoded to RGBA; none when it cannot be decoded.
std::optional<RgbaImage> load_default_window_icon(int size);

}  // namespace veldrin_desktop
