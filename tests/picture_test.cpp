// The built pictures, as the program loads them from its resource bundle.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "assets/pictures.h"

namespace {

using Picture = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Picture Load(const char* name) { return Picture(timbok::assets::load_picture(name), cairo_surface_destroy); }

// Premultiplied ARGB, as cairo keeps it.
std::uint32_t At(cairo_surface_t* s, int x, int y) {
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
}

int Alpha(std::uint32_t p) { return static_cast<int>(p >> 24); }
int Red(std::uint32_t p) { return static_cast<int>(p >> 16 & 255); }
int Green(std::uint32_t p) { return static_cast<int>(p >> 8 & 255); }
int Blue(std::uint32_t p) { return static_cast<int>(p & 255); }

TEST(Pictures, ProgramIconHasAtMost256Colours) {
  Picture icon = Load("timbok.png");
  cairo_surface_t* s = icon.get();
  ASSERT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
  ASSERT_EQ(cairo_image_surface_get_width(s), 35);
  ASSERT_EQ(cairo_image_surface_get_height(s), 35);
  std::set<std::uint32_t> colours;
  int edge = 0;  // partly covered pixels: the rim is still smoothed
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < 35; ++x) {
      colours.insert(At(s, x, y));
      edge += Alpha(At(s, x, y)) > 0 && Alpha(At(s, x, y)) < 255;
    }
  EXPECT_LE(colours.size(), 256u);
  EXPECT_GT(edge, 0);
}

TEST(Pictures, ProgramIconIsStillTheYellowSmile) {
  Picture icon = Load("timbok.png");
  cairo_surface_t* s = icon.get();
  ASSERT_EQ(cairo_image_surface_get_width(s), 35);
  const auto clear = [](std::uint32_t p) { return Alpha(p) == 0; };
  const auto black = [](std::uint32_t p) { return p == 0xff000000u; };
  const auto yellow = [](std::uint32_t p) { return Alpha(p) == 255 && Red(p) > 230 && Green(p) > 190 && Blue(p) < 130; };
  const auto brown = [](std::uint32_t p) { return Alpha(p) == 255 && Red(p) > 90 && Red(p) < 170 && Green(p) < 80 && Blue(p) < 40; };
  struct Probe {
    int x, y;
    const char* what;
    std::function<bool(std::uint32_t)> is;
  } probes[] = {
      {0, 0, "corner", clear},          {34, 34, "corner", clear},     {2, 17, "outline", black},
      {17, 33, "outline", black},       {11, 11, "left eye", black},   {23, 11, "right eye", black},
      {17, 17, "face", yellow},         {25, 20, "face", yellow},      {17, 27, "smile", brown},
  };
  for (const auto& p : probes)
    EXPECT_TRUE(p.is(At(s, p.x, p.y))) << p.what << " at " << p.x << "," << p.y << ": " << std::hex << At(s, p.x, p.y);
}

// The theme icons: each size drawn for itself, so even the smallest has a crisp black outline at
// the middle of its left edge, fully opaque eyes and a yellow middle.
TEST(Pictures, ThemeIconsAreDrawnForTheirSize) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    const std::string path = std::string(TIMBOK_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) +
                             "/apps/" + TIMBOK_APP_ID + ".png";
    Picture icon(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
    cairo_surface_t* s = icon.get();
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << path;
    ASSERT_EQ(cairo_image_surface_get_width(s), size);
    ASSERT_EQ(cairo_image_surface_get_height(s), size);
    EXPECT_EQ(Alpha(At(s, 0, 0)), 0) << "corner";
    const int mid = size / 2;
    int x = 0;
    while (x < mid && Alpha(At(s, x, mid)) == 0) ++x;
    // The small sizes start their outline on a pixel boundary: no soft first pixel.
    const std::uint32_t rim = At(s, x + (size <= 32 ? 0 : 1), mid);
    EXPECT_GE(Alpha(rim), size <= 32 ? 0xe0 : 0xff) << "outline at " << x << "," << mid << ": " << std::hex << rim;
    EXPECT_TRUE(Red(rim) < 16 && Green(rim) < 16 && Blue(rim) < 16) << "the outline is black: " << std::hex << rim;
    const std::uint32_t centre = At(s, mid, mid);
    EXPECT_TRUE(Alpha(centre) == 255 && Red(centre) > 230 && Green(centre) > 190 && Blue(centre) < 130) << std::hex << centre;
    int eye = 0;
    for (int y = 0; y < mid; ++y)
      for (int ex = size / 4; ex < mid; ++ex) eye += At(s, ex, y) == 0xff000000u;
    EXPECT_GT(eye, 0) << "no opaque black eye pixel in the upper left quarter";
  }
}

}  // namespace
