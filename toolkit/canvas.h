// The field canvas: a cairo image surface with the drawing rules of a classic GDI canvas.
//
// Pen and brush are lasting state; every shape's right and bottom bounds are exclusive; nothing is
// anti-aliased; drawing is clipped to the surface minus the areas that windowed controls cover,
// and what falls there is lost. The same shape always covers the same pixels, so drawing a shape
// again in white erases it without a stray pixel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/text.h"

namespace toolkit {

class Canvas {
public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return m_width; }
  int height() const { return m_height; }

  Colour pen() const { return m_pen; }
  Colour brush() const { return m_brush; }
  void set_pen(Colour c) { m_pen = c; }
  void set_brush(Colour c) { m_brush = c; }
  const Font& font() const { return m_font; }
  void set_font(const Font& f, Colour c) { m_font = f, m_font_colour = c; }

  // The canvas operations the game draws with.
  void Ellipse(int x1, int y1, int x2, int y2);
  void Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  void Polygon(std::span<const Point> points);
  void Rectangle(int x1, int y1, int x2, int y2);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TextOut(int x, int y, std::string_view text);

  // Areas drawing cannot reach (windowed controls over the canvas), in canvas coordinates.
  void set_covered(std::span<const Rect> areas);
  bool covered(int x, int y) const { return m_mask[static_cast<std::size_t>(y) * m_width + x] != 0; }

  // Direct access for the window's repaints, which are not clipped by the covered areas.
  void fill(const Rect& area, Colour c);
  // Copies `source` (device pixels) to `area`, the part of the canvas to change; `origin` is where
  // the source's top-left corner lands.
  void copy_from(cairo_surface_t* source, Point origin, const Rect& area);

  Colour pixel(int x, int y) const;
  cairo_surface_t* surface() const { return m_surface; }

private:
  void span(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint32_t colour);  // inclusive
  void plot(std::int64_t x, std::int64_t y, std::uint32_t colour);
  void line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, bool last, std::uint32_t colour);
  std::uint32_t* row(int y) const;

  int m_width;
  int m_height;
  cairo_surface_t* m_surface;
  std::vector<std::uint8_t> m_mask;
  Colour m_pen = colours::black;
  Colour m_brush = colours::white;
  Font m_font;
  Colour m_font_colour = colours::window_text;
  Point m_pos;
};

}  // namespace toolkit
