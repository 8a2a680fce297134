/*
 * Decodes PNG bytes held in memory into tightly packed RGBA rows, giving nullopt when the loader
 * cannot be made, rejects the data or yields no picture.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "shell/image.h"

namespace mivo::shell {

std::optional<RgbaImage> decode_png(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // The loader is closed exactly once, whether or not the write went through.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  const bool ok = written && closed;
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<RgbaImage> result;
  if (pixbuf) {
    // Both branches give a reference of our own, so the one unref after the copy fits either; an
    // alpha channel added here is fully opaque.
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf)) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    RgbaImage image;
    image.width = gdk_pixbuf_get_width(rgba);
    image.height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* src = gdk_pixbuf_read_pixels(rgba);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    // Copied row by row because the pixbuf may pad its rows: a width of 3 fills 12 bytes, while
    // the stride may be larger.
    for (int y = 0; y < image.height; ++y) {
      std::memcpy(&image.pixels[static_cast<size_t>(y) * image.width * 4], src + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(image.width) * 4);
    }
    g_object_unref(rgba);
    result = std::move(image);
  }
  g_object_unref(loader);
  return result;
}

}  // namespace mivo::shell
