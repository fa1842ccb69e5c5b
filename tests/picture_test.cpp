// The built pictures, as the program loads them from its resource bundle.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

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

}  // namespace
