/*
 * Picks one of the application's embedded icon images for a square `size`, decodes its PNG bytes
 * with gdk-pixbuf scaled to exactly `size` by `size`, forces an alpha channel and copies the
 * pixels out as packed RGBA rows. Each GObject made on the way is released before returning, and a
 * failed decode gives no image.
 */
#include "context/window_icon.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "context/app_icons.hpp"

namespace veldrin_desktop {

std::optional<RgbaImage> load_default_window_icon(int size) {
  std::span<const IconImage> images = application_icon_images();
  if (images.empty())
    return std::nullopt;
  // The smallest image at least as large as asked, else the largest; scaled to the exact size.
  const IconImage* chosen = &images.back();
  // Starts from the last image. With sizes 16, 24, 48 and `size` 32, only 48 passes, so 48 is
  // scaled down; with `size` 64 none passes and the last image stays chosen.
  for (const IconImage& image : images) {
    if (image.size >= size && image.size < chosen->size)
      chosen = &image;
  }
  GInputStream* stream =
      g_memory_input_stream_new_from_data(chosen->png.data(), chosen->png.size(), nullptr);
  GdkPixbuf* decoded =
      gdk_pixbuf_new_from_stream_at_scale(stream, size, size, FALSE, nullptr, nullptr);
  g_object_unref(stream);
  if (!decoded)
    return std::nullopt;
  // Adding alpha makes every pixel four bytes, which the row copy below relies on; either branch
  // leaves `pixbuf` holding its own reference.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_has_alpha(decoded)
                          ? g_object_ref(decoded)
                          : gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  g_object_unref(decoded);
  if (!pixbuf)
    return std::nullopt;

  RgbaImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    // Rows may be padded past width*4, so each row is copied from its stride offset and the
    // padding is skipped.
    const guint8* row = pixels + static_cast<std::size_t>(y) * stride;
    image.rgba.insert(image.rgba.end(), row, row + image.width * 4);
  }
  g_object_unref(pixbuf);
  return image;
}

}  // namespace veldrin_desktop
