// The game's pictures, decoded at build time and kept in the program's read-only data.
#include "assets/pictures.h"

#include <cstring>
#include <vector>

#include "assets/decoded.h"

namespace timbok::assets {
namespace {

// One surface per picture for the whole run, over the pixels where they lie: nothing is inflated,
// copied or written at start-up. A window, the driver and every fuzz input share them; they are
// never let go (nor is the list, so that they stay reachable to the end).
const std::vector<cairo_surface_t*>& shared() {
  static const auto* const surfaces = [] {
    auto* all = new std::vector<cairo_surface_t*>;
    for (std::size_t i = 0; i < kDecodedPictureCount; ++i) {
      const DecodedPicture& p = kDecodedPictures[i];
      // cairo's surfaces take writable pixels; these are never drawn into, and a drawing into
      // them would fault on the read-only page rather than change a picture in secret.
      auto* pixels = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(p.pixels));
      all->push_back(cairo_image_surface_create_for_data(pixels, p.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                        p.width, p.height, p.width * 4));
    }
    return all;
  }();
  return *surfaces;
}

cairo_surface_t* white_pixel() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  return s;
}

}  // namespace

cairo_surface_t* load_picture(const char* name) {
  const auto& surfaces = shared();
  for (std::size_t i = 0; i < kDecodedPictureCount; ++i)
    if (std::strcmp(kDecodedPictures[i].name, name) == 0) return cairo_surface_reference(surfaces[i]);
  return white_pixel();
}

}  // namespace timbok::assets
