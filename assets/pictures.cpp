// Reads PNG pictures out of the built-in resource bundle.
#include "assets/pictures.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

extern "C" GResource* timbok_pictures_get_resource(void);

namespace timbok::assets {
namespace {

struct Reader {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos = 0;
};

cairo_status_t read_chunk(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  if (r->size - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace {

cairo_surface_t* decode(const char* name) {
  std::string path = std::string(kResourcePrefix) + name;
  GBytes* bytes = g_resource_lookup_data(timbok_pictures_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  cairo_surface_t* s = nullptr;
  if (bytes) {
    gsize size = 0;
    Reader r{static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size)), size};
    s = cairo_image_surface_create_from_png_stream(read_chunk, &r);
    g_bytes_unref(bytes);
  }
  if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    if (s) cairo_surface_destroy(s);
    s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  return s;
}

// A surface of its own with the same pixels: a caller may draw into what it gets without
// changing the next window's picture.
cairo_surface_t* copy_of(cairo_surface_t* s) {
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_t* out = cairo_image_surface_create(cairo_image_surface_get_format(s), w, h);
  const int from = cairo_image_surface_get_stride(s), to = cairo_image_surface_get_stride(out);
  const unsigned char* src = cairo_image_surface_get_data(s);
  unsigned char* dst = cairo_image_surface_get_data(out);
  if (src && dst)
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + std::ptrdiff_t{y} * to, src + std::ptrdiff_t{y} * from, static_cast<std::size_t>(std::min(from, to)));
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace

cairo_surface_t* load_picture(const char* name) {
  // Each picture is inflated once per process: a window, the driver and every fuzz input build
  // the same form again and again. The decoded ones are kept for the whole run.
  static auto* const decoded = new std::map<std::string, cairo_surface_t*, std::less<>>;
  auto it = decoded->find(std::string_view(name));
  if (it == decoded->end()) it = decoded->emplace(name, decode(name)).first;
  return copy_of(it->second);
}

}  // namespace timbok::assets
