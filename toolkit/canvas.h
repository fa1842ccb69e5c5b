// The field canvas: a cairo image surface with the drawing rules of a classic GDI canvas.
//
// Pen and brush are lasting state; every shape's right and bottom bounds are exclusive; nothing is
// anti-aliased; drawing is clipped to the surface minus the areas that windowed controls cover,
// and what falls there is lost. The same shape always covers the same pixels, so drawing a shape
// again in white erases it without a stray pixel.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <functional>
#include <string>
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
  void set_pen(Colour c) { m_pen = c, m_pen_pixel = c.pixel(); }
  void set_brush(Colour c) { m_brush = c, m_brush_pixel = c.pixel(); }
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
  // The pixels for cairo to read now; ask again after any drawing. The canvas writes its pixels
  // itself and tells cairo only when the surface is asked for, and it detaches what cairo kept of
  // the surface (a snapshot for a frame in flight) only when it writes after being asked.
  cairo_surface_t* surface() const;

  // Where the pixels changed since the last call, as rectangles within the canvas (they may
  // overlap): what a window showing the canvas has to draw again.
  std::vector<Rect> take_damage();
  bool damaged() const { return !m_damage.empty(); }

  // The texts drawn on the canvas that no rectangle or fill has since painted over whole, in
  // drawing order: what a screen reader is told the canvas shows. `on_texts_changed` is called
  // whenever they change.
  std::vector<std::string> texts() const;
  std::function<void()> on_texts_changed;

  // Ellipses and pies are worked out once per shape (its size, and a pie's rays relative to its
  // box) and painted from that at each place; off, every one is worked out from scratch, as the
  // reference the shape cache is held against. The pixels are the same either way.
  void set_shape_cache(bool on);

  // A shape's pixels relative to its box's top-left corner: runs of a row, each in the pen or the
  // brush. Shapes the game draws are a few dozen runs.
  struct ShapeRun {
    std::int32_t row, from, to;  // inclusive
    bool brush;
  };
  struct Shape;

private:
  void span(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint32_t colour);  // inclusive
  // The cached shape for the key, worked out by `make(runs)` the first time it is drawn.
  template <typename Make>
  const Shape& shape(const std::array<std::int64_t, 7>& key, Make make);
  void paint(const Shape& shape, std::int64_t x, std::int64_t y);
  // Whether every pixel of `inner` at (dx, dy) from `outer` is one of `outer`'s, both in one colour.
  bool covers(const Shape& outer, const Shape& inner, std::int64_t dx, std::int64_t dy);
  void plot(std::int64_t x, std::int64_t y, std::uint32_t colour);
  void line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, bool last, std::uint32_t colour);
  std::uint32_t* row(int y) const;
  // Before pixels are written directly: what cairo holds of the surface is let go first.
  void begin_write();
  // The area [l, r) x [t, b) was drawn on: kept as damage, clipped to the canvas.
  void touched(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b);
  // Sets x0..x1 (inclusive, within the canvas) of row y to `colour`, but for its covered pixels.
  void fill_row(int y, std::int64_t x0, std::int64_t x1, std::uint32_t colour);

  int m_width;
  int m_height;
  cairo_surface_t* m_surface;
  unsigned char* m_data;    // the surface's pixels and row stride, read once: they never change
  std::ptrdiff_t m_stride;
  std::vector<std::uint8_t> m_mask;
  // Each row's covered pixels as inclusive runs, left to right; most rows have none.
  std::vector<std::vector<std::pair<int, int>>> m_covered_runs;
  std::vector<Rect> m_covered_areas;  // as last set, within the canvas
  Colour m_pen = colours::black;
  Colour m_brush = colours::white;
  std::uint32_t m_pen_pixel = colours::black.pixel(), m_brush_pixel = colours::white.pixel();  // as the surface holds them
  Font m_font;
  Colour m_font_colour = colours::window_text;
  Point m_pos;
  bool m_shape_cache = true;
  mutable bool m_unmarked = false;  // written since cairo was last told
  mutable bool m_lent = true;       // handed to cairo since the last write
  static constexpr std::size_t kDamageRects = 32;
  std::vector<Rect> m_damage;
  Rect m_damage_box;
  std::vector<Rect> m_covered_scratch;
  std::vector<std::pair<Rect, std::string>> m_texts;  // where each shown text lies
  void paint_over(const Rect& area);                   // drops the texts `area` covers whole
  std::vector<std::unique_ptr<Shape>> m_shapes;
  // The last shape painted in one colour, and where, while nothing else has written since.
  mutable const Shape* m_solid_last = nullptr;
  std::int64_t m_solid_x = 0, m_solid_y = 0;
  std::uint32_t m_solid_colour = 0;
  struct Cover {
    const Shape* outer;
    const Shape* inner;
    std::int64_t dx, dy;
    bool covers;
  };
  std::vector<Cover> m_covers;  // covers()'s answers so far
};

struct Canvas::Shape {
  using Key = std::array<std::uint64_t, 2>;
  Key key;
  std::vector<ShapeRun> runs;
  // The same pixels for a pen and brush of one colour: neighbouring runs of a row merged, so a
  // face erased in white is a run a row.
  std::vector<ShapeRun> solid;
  // The box the runs reach, relative to the shape's corner (inclusive); empty when left > right.
  std::int32_t top = 0, bottom = -1, left = 0, right = -1;
  // The same runs as pixel offsets from the corner in the canvas's rows, for a shape drawn whole
  // and clear of the covered areas: no row to look up, no clipping.
  struct Laid {
    std::int32_t offset, count;
    bool brush;
  };
  std::vector<Laid> laid, laid_solid;
  bool is_laid = false;  // false on a canvas too large for the offsets
};

}  // namespace toolkit
