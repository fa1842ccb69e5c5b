// The built pictures, as the program loads them, against the PNGs they were drawn into.
#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/pictures.h"

// Checks the decoded pictures pixel by pixel: size, format, colours and who owns the memory. Load
// goes through load_picture, while Inflate decodes the same bundle entry directly with gio and
// cairo, which gives a reference that nothing kept by load_picture can influence. Pixels copies a
// whole picture for comparison, and PaintOver spoils a surface so that memory shared between loads
// would show. The theme icons are read from PNG files in TIMBOK_ICON_DIR, not from the bundle.
extern "C" GResource* timbok_pictures_get_resource(void);

namespace {

using Picture = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

Picture Load(const char* name) { return Picture(timbok::assets::load_picture(name), cairo_surface_destroy); }

// Premultiplied ARGB, as cairo keeps it.
std::uint32_t At(cairo_surface_t* s, int x, int y) {
  // The stride is in bytes, so the row offset is added to the byte pointer before the cast, and x
  // then counts 32-bit pixels. Nothing checks the range, which is why the tests assert width and
  // height before they probe.
  return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
}

int Alpha(std::uint32_t p) { return static_cast<int>(p >> 24); }
// The channels are premultiplied: pure red at alpha 128 reads 128 here, not 255. The yellow and
// brown probes therefore ask for full alpha too.
int Red(std::uint32_t p) { return static_cast<int>(p >> 16 & 255); }
int Green(std::uint32_t p) { return static_cast<int>(p >> 8 & 255); }
int Blue(std::uint32_t p) { return static_cast<int>(p & 255); }

TEST(Pictures, ProgramIconHasAtMost256Colours) {
  Picture icon = Load("timbok.png");
  cairo_surface_t* s = icon.get();
  ASSERT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
  ASSERT_EQ(cairo_image_surface_get_width(s), 35);
  ASSERT_EQ(cairo_image_surface_get_height(s), 35);
  // Distinct premultiplied values are counted, so all fully transparent pixels together add just
  // one entry.
  std::set<std::uint32_t> colours;
  int edge = 0;  // partly covered pixels: the rim is still smoothed
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < 35; ++x) {
      colours.insert(At(s, x, y));
      // Adds 1 for alpha 1 to 254; a rim cut hard to 0 or 255 would leave the count at zero.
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
    // Each lambda has a type of its own, so the table needs std::function to hold them in one
    // member.
    std::function<bool(std::uint32_t)> is;
  } probes[] = {
      {0, 0, "corner", clear},          {34, 34, "corner", clear},     {2, 17, "outline", black},
      {17, 33, "outline", black},       {11, 11, "left eye", black},   {23, 11, "right eye", black},
      {17, 17, "face", yellow},         {25, 20, "face", yellow},      {17, 27, "smile", brown},
  };
  for (const auto& p : probes)
    EXPECT_TRUE(p.is(At(s, p.x, p.y))) << p.what << " at " << p.x << "," << p.y << ": " << std::hex << At(s, p.x, p.y);
}

// Pixels row by row, without the padding at the end of each row.
std::vector<std::uint32_t> Pixels(cairo_surface_t* s) {
  // Cairo may still hold back drawing; the flush must come before the bytes are read directly.
  cairo_surface_flush(s);
  std::vector<std::uint32_t> out;
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x) out.push_back(At(s, x, y));
  return out;
}

// The picture inflated straight from the bundle, past load_picture and what it keeps.
Picture Inflate(const char* name) {
  const std::string path = std::string(timbok::assets::kResourcePrefix) + name;
  // The lookup returns a reference that this function must release, or null when the bundle has no
  // such path.
  GBytes* bytes = g_resource_lookup_data(timbok_pictures_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return Picture(nullptr, cairo_surface_destroy);
  struct Reader {
    std::string_view data;
  } reader{{static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), g_bytes_get_size(bytes)}};
  // Cairo asks for an exact number of bytes per call, so a short remainder is an error and not a
  // partial read. Having no captures lets the lambda convert to the C callback type; the position
  // travels in the closure.
  const auto read = [](void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->data.size() < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data.data(), length);
    r->data.remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
  };
  // Decoding finishes inside this call, so the bytes can be released straight after. Bad data
  // gives a surface with an error status, not null, so callers check both.
  Picture p(cairo_image_surface_create_from_png_stream(read, &reader), cairo_surface_destroy);
  g_bytes_unref(bytes);
  return p;
}

void PaintOver(cairo_surface_t* s) {
  cairo_t* cr = cairo_create(s);
  // SOURCE replaces pixels, alpha included, where the default operator would blend the
  // half-transparent colour with what is there.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0.25, 0.5, 0.75, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// Whether the page holding `p` may be written: /proc/self/maps, the mapping that holds it.
bool Writable(const void* p) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return true;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool writable = true;
  unsigned long from = 0, to = 0;
  char perms[8] = {};
  char line[512];
  while (std::fgets(line, sizeof line, maps))
    if (std::sscanf(line, "%lx-%lx %7s", &from, &to, perms) == 3 && at >= from && at < to) writable = perms[1] == 'w';
  std::fclose(maps);
  return writable;
}

// The pictures decoded at build time are the bundle's PNGs, pixel for pixel and in the same
// format; every load shares one surface over read-only pixels, so no start-up inflates or copies.
TEST(Pictures, LoadsShareTheBundlesPixelsReadOnly) {
  for (const char* name : {"door.png", "strip-right.png", "coins.png", "strip-bottom.png", "start.png", "stop.png",
                           "window-icon.png", "timbok.png"}) {
    SCOPED_TRACE(name);
    Picture fresh = Inflate(name);
    ASSERT_TRUE(fresh && cairo_surface_status(fresh.get()) == CAIRO_STATUS_SUCCESS);
    Picture a = Load(name), b = Load(name);
    for (cairo_surface_t* s : {a.get(), b.get()}) {
      ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
      EXPECT_EQ(cairo_image_surface_get_format(s), cairo_image_surface_get_format(fresh.get()));
      ASSERT_EQ(cairo_image_surface_get_width(s), cairo_image_surface_get_width(fresh.get()));
      ASSERT_EQ(cairo_image_surface_get_height(s), cairo_image_surface_get_height(fresh.get()));
      EXPECT_EQ(Pixels(s), Pixels(fresh.get()));
    }
    EXPECT_EQ(a.get(), b.get());
    EXPECT_FALSE(Writable(cairo_image_surface_get_data(a.get())));
  }
  // A reference dropped leaves the others' picture whole.
  Picture kept = Load("door.png");
  const std::vector<std::uint32_t> pixels = Pixels(kept.get());
  Load("door.png").reset();
  EXPECT_EQ(Pixels(kept.get()), pixels);
}

TEST(Pictures, AMissingPictureIsOneWhitePixelOfItsOwn) {
  for (int round = 0; round < 2; ++round) {
    Picture p = Load("no-such-picture.png");
    cairo_surface_t* s = p.get();
    ASSERT_EQ(cairo_image_surface_get_width(s), 1);
    ASSERT_EQ(cairo_image_surface_get_height(s), 1);
    // The mask drops the top byte, so just the colour bits must be white. The second round would
    // meet the painted colour if the pixel were shared.
    EXPECT_EQ(At(s, 0, 0) & 0xffffffu, 0xffffffu) << "round " << round;
    PaintOver(s);
  }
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
    // Walks in along the middle row to the first pixel that is not transparent. An empty row ends
    // the walk at mid, so it stays inside the picture.
    int x = 0;
    while (x < mid && Alpha(At(s, x, mid)) == 0) ++x;
    // The small sizes start their outline on a pixel boundary: no soft first pixel.
    const std::uint32_t rim = At(s, x + (size <= 32 ? 0 : 1), mid);
    // Up to size 32 the first pixel found must itself have alpha of at least 224; from 48 on, the
    // pixel after it must be fully opaque.
    EXPECT_GE(Alpha(rim), size <= 32 ? 0xe0 : 0xff) << "outline at " << x << "," << mid << ": " << std::hex << rim;
    EXPECT_TRUE(Red(rim) < 16 && Green(rim) < 16 && Blue(rim) < 16) << "the outline is black: " << std::hex << rim;
    const std::uint32_t centre = At(s, mid, mid);
    EXPECT_TRUE(Alpha(centre) == 255 && Red(centre) > 230 && Green(centre) > 190 && Blue(centre) < 130) << std::hex << centre;
    // Counts opaque black above the middle row, from a quarter of the width to the centre: for
    // size 16, x 4 to 7 and y 0 to 7.
    int eye = 0;
    for (int y = 0; y < mid; ++y)
      for (int ex = size / 4; ex < mid; ++ex) eye += At(s, ex, y) == 0xff000000u;
    EXPECT_GT(eye, 0) << "no opaque black eye pixel in the upper left quarter";
  }
}

}  // namespace
