// Points, sizes, rectangles and colours shared by the canvas, the controls and the window.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cstdint>

namespace toolkit {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// A width and height in pixels: a line of text's extent, a form's client area.
struct Size {
  int w = 0;
  int h = 0;
  bool operator==(const Size&) const = default;
};

// A box of pixels: x .. x + w - 1 by y .. y + h - 1.
struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  int right() const { return x + w; }    // exclusive
  int bottom() const { return y + h; }   // exclusive
  bool empty() const { return w <= 0 || h <= 0; }
  bool contains(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
  bool operator==(const Rect&) const = default;

  Rect intersect(const Rect& o) const {
    int l = std::max(x, o.x), t = std::max(y, o.y);
    int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
  }
  Rect unite(const Rect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    int l = std::min(x, o.x), t = std::min(y, o.y);
    int r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
    return {l, t, r - l, b - t};
  }
  Rect translated(int dx, int dy) const { return {x + dx, y + dy, w, h}; }
};

struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Colour&) const = default;
  // The pixel word of a CAIRO_FORMAT_RGB24 / ARGB32 surface.
  constexpr std::uint32_t pixel() const { return 0xff000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b; }
  static Colour from_pixel(std::uint32_t p) {
    return {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
  }
};

// Cairo takes each component as a fraction of 1, not a byte.
inline void set_source_colour(cairo_t* cr, Colour c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
}

namespace colours {
inline constexpr Colour white{255, 255, 255};
inline constexpr Colour black{0, 0, 0};
inline constexpr Colour red{255, 0, 0};
inline constexpr Colour green{0, 128, 0};
inline constexpr Colour silver{192, 192, 192};
inline constexpr Colour aqua{0, 255, 255};
inline constexpr Colour navy{0, 0, 128};
inline constexpr Colour window_text{0, 0, 0};
}  // namespace colours

}  // namespace toolkit
