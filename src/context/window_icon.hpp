#pragma once

// The default window icon, loaded from the application icon images at the system's icon size.
//
// The context carries it as the application's record of its icon. The GTK shell does not set it
// on the window: an X11 or Wayland desktop has no single icon size (the title bar, the task
// switcher and the dock each draw their own), so the shell hands the window manager all six
// images and each picks the one that fits, which one 32-pixel image scaled up or down cannot
// match.

#include <cstdint>
#include <optional>
#include <vector>

namespace veldrin_desktop {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// The system's standard icon size. Linux reports none outside a window toolkit, and the context
// is built before any toolkit runs, so the size counts as a size not reported: 32.
inline constexpr int DEFAULT_WINDOW_ICON_SIZE = 32;

// The image of the icon group that fits `size`, decoded to RGBA; none when it cannot be decoded.
std::optional<RgbaImage> load_default_window_icon(int size);

}  // namespace veldrin_desktop
