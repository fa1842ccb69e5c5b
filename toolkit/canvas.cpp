// Rasterising for the field canvas. Shapes are decided on pixel centres with integer arithmetic
// where it matters, so a shape's pixel set depends only on its arguments.
#include "toolkit/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace toolkit {
namespace {

using i64 = std::int64_t;
__extension__ using i128 = __int128;

// Shapes wider than this are not drawn: only a figure whose coordinates wrapped around the
// 32-bit range gets there, and no such shape can be seen.
constexpr i64 kMaxExtent = i64{1} << 24;

struct Span {
  i64 l = 1, r = 0;  // inclusive; empty when l > r
  bool empty() const { return l > r; }
};

i64 isqrt(i64 v) {
  if (v <= 0) return 0;
  i64 r = static_cast<i64>(std::sqrt(static_cast<long double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// The ellipse inscribed in [x1, x2) x [y1, y2), as the pixels whose centres lie inside it.
// Works in doubled coordinates so the centre and the pixel centres are integers. Rows are
// computed once, for the rows of the canvas (and one beyond each side) that the box reaches.
class EllipseShape {
public:
  EllipseShape(i64 x1, i64 y1, i64 x2, i64 y2, i64 canvas_height) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    m_x1 = x1, m_y1 = y1, m_x2 = x2, m_y2 = y2;
    m_a = x2 - x1;
    m_b = y2 - y1;
    m_cx2 = x1 + x2;
    m_cy2 = y1 + y2;
    if (!drawable()) return;
    m_first = std::max<i64>(y1, -1);
    i64 last = std::min<i64>(y2, canvas_height + 1);
    if (last > m_first) m_rows.reserve(static_cast<std::size_t>(last - m_first));  // one allocation per shape
    for (i64 y = m_first; y < last; ++y) m_rows.push_back(compute(y));
  }
  bool drawable() const { return m_a > 0 && m_b > 0 && m_a < kMaxExtent && m_b < kMaxExtent; }
  i64 left() const { return m_x1; }
  i64 right() const { return m_x2; }  // exclusive
  i64 top() const { return m_y1; }
  i64 bottom() const { return m_y2; }  // exclusive
  i64 cx2() const { return m_cx2; }
  i64 cy2() const { return m_cy2; }

  Span row(i64 y) const {
    i64 i = y - m_first;
    if (i < 0 || i >= static_cast<i64>(m_rows.size())) return {};
    return m_rows[static_cast<std::size_t>(i)];
  }
  bool contains(i64 x, i64 y) const {
    Span s = row(y);
    return x >= s.l && x <= s.r;
  }

private:
  Span compute(i64 y) const {
    if (y < m_y1 || y >= m_y2) return {};
    i64 yy = 2 * y + 1 - m_cy2;
    // X^2 b^2 + Y^2 a^2 <= a^2 b^2, with X = 2x + 1 - cx2.
    i128 k = static_cast<i128>(m_a) * m_a * (static_cast<i128>(m_b) * m_b - static_cast<i128>(yy) * yy);
    if (k < 0) return {};
    i64 m = isqrt(static_cast<i64>(k / (static_cast<i128>(m_b) * m_b)));
    i64 parity = (m_cx2 & 1) == 0 ? 1 : 0;  // X is odd exactly when cx2 is even
    if ((m & 1) != parity) --m;
    if (m < 0) return {};
    return {(m_cx2 - 1 - m) / 2, (m_cx2 - 1 + m) / 2};
  }
  i64 m_x1, m_y1, m_x2, m_y2, m_a, m_b, m_cx2, m_cy2;
  i64 m_first = 0;
  std::vector<Span> m_rows;
};

// Angles measured counter-clockwise on screen from the ray through the start point.
class Wedge {
public:
  Wedge(const EllipseShape& e, i64 x3, i64 y3, i64 x4, i64 y4)
      : m_cx2(e.cx2()), m_cy2(e.cy2()), m_sx(dx(2 * x3)), m_sy(dy(2 * y3)), m_ex(dx(2 * x4)), m_ey(dy(2 * y4)) {
    bool degenerate = (m_sx == 0 && m_sy == 0) || (m_ex == 0 && m_ey == 0);
    m_whole = degenerate || (cross(m_sx, m_sy, m_ex, m_ey) == 0 && dot(m_sx, m_sy, m_ex, m_ey) > 0);
  }
  bool contains(i64 x, i64 y) const {
    if (m_whole) return true;
    double px = dx(2 * x + 1), py = dy(2 * y + 1);
    if (px == 0 && py == 0) return true;
    int hp = half(px, py), he = half(m_ex, m_ey);
    if (hp != he) return hp < he;
    return cross(px, py, m_ex, m_ey) >= 0;
  }

private:
  // Vectors from the centre, y pointing up so that counter-clockwise is positive.
  double dx(i64 x2) const { return static_cast<double>(x2 - m_cx2); }
  double dy(i64 y2) const { return static_cast<double>(m_cy2 - y2); }
  static double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }
  static double dot(double ax, double ay, double bx, double by) { return ax * bx + ay * by; }
  int half(double vx, double vy) const {
    double c = cross(m_sx, m_sy, vx, vy);
    return (c > 0 || (c == 0 && dot(m_sx, m_sy, vx, vy) > 0)) ? 0 : 1;
  }
  i64 m_cx2, m_cy2;
  double m_sx, m_sy, m_ex, m_ey;
  bool m_whole = false;
};

// Row y of an ellipse as `emit(l, r, brush)` calls, left to right: interior pixels (all four
// neighbours inside) in the brush, the rest of the row, the outline, in the pen.
template <typename Emit>
void ellipse_row(const EllipseShape& e, i64 y, Emit emit) {
  const Span s = e.row(y);
  if (s.empty()) return;
  const Span up = e.row(y - 1), down = e.row(y + 1);
  const i64 il = std::max({s.l + 1, up.l, down.l}), ir = std::min({s.r - 1, up.r, down.r});
  if (up.empty() || down.empty() || il > ir) {
    emit(s.l, s.r, false);
    return;
  }
  emit(s.l, il - 1, false);
  emit(il, ir, true);
  emit(ir + 1, s.r, false);
}

}  // namespace

Canvas::Canvas(int width, int height)
    : m_width(width), m_height(height), m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      m_data(cairo_image_surface_get_data(m_surface)), m_stride(cairo_image_surface_get_stride(m_surface)),
      m_mask(static_cast<std::size_t>(width) * height, 0), m_covered_runs(static_cast<std::size_t>(height)) {
  fill({0, 0, width, height}, colours::white);
}

Canvas::~Canvas() { cairo_surface_destroy(m_surface); }

cairo_surface_t* Canvas::surface() const {
  m_solid_last = nullptr;  // whoever asks may draw
  if (m_unmarked) cairo_surface_mark_dirty(m_surface), m_unmarked = false;
  m_lent = true;
  return m_surface;
}

void Canvas::begin_write() {
  m_solid_last = nullptr;
  if (m_lent) cairo_surface_flush(m_surface), m_lent = false;
  m_unmarked = true;
}

void Canvas::touched(i64 l, i64 t, i64 r, i64 b) {
  l = std::max<i64>(l, 0), t = std::max<i64>(t, 0);
  r = std::min<i64>(r, m_width), b = std::min<i64>(b, m_height);
  if (l >= r || t >= b) return;
  const Rect area{static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)};
  // A tick draws a handful of shapes; past a few dozen since the last look, one box holds them.
  m_damage_box = m_damage_box.unite(area);
  if (m_damage.size() < kDamageRects) m_damage.push_back(area);
}

std::vector<Rect> Canvas::take_damage() {
  std::vector<Rect> out = m_damage.size() < kDamageRects ? std::exchange(m_damage, {}) : std::vector<Rect>{m_damage_box};
  m_damage.clear();
  m_damage_box = {};
  return out;
}

std::uint32_t* Canvas::row(int y) const {
  return reinterpret_cast<std::uint32_t*>(m_data + static_cast<std::ptrdiff_t>(y) * m_stride);
}

namespace {

// `n` pixels from `p` in `colour`. White, the colour of every erase and wipe, is one byte
// repeated: memset writes it when the run is long enough to be worth the call. The game's shapes
// are rows of a few dozen pixels.
inline void write_run(std::uint32_t* p, i64 n, std::uint32_t colour) {
  if (colour == 0xffffffffu && n > 64) {
    std::memset(p, 0xff, static_cast<std::size_t>(n) * sizeof *p);
    return;
  }
  // Four pixels a store, the last store overlapping the one before where the run is not a
  // multiple: without vectorising (-O2) a pixel a store is what the replay spends most of its
  // time on, and the game's runs are short. The four are a vector value, so they stay in a
  // register (an array of them was stored on the stack and read back for every store).
  using Four = std::uint32_t __attribute__((vector_size(16)));
  const Four four = {colour, colour, colour, colour};
  if (n >= 8) {
    for (i64 x = 0; x + 8 <= n; x += 8) {
      std::memcpy(p + x, &four, 16);
      std::memcpy(p + x + 4, &four, 16);
    }
    std::memcpy(p + n - 8, &four, 16);
    std::memcpy(p + n - 4, &four, 16);
  } else if (n >= 4) {
    std::memcpy(p, &four, 16);
    std::memcpy(p + n - 4, &four, 16);
  } else if (n >= 2) {
    std::memcpy(p, &four, 8);
    std::memcpy(p + n - 2, &four, 8);
  } else if (n == 1) {
    *p = colour;
  }
}

inline void set_pixels(std::uint32_t* px, i64 from, i64 to, std::uint32_t colour) { write_run(px + from, to - from + 1, colour); }

}  // namespace

void Canvas::fill_row(int y, i64 x0, i64 x1, std::uint32_t colour) {
  std::uint32_t* px = row(y);
  for (const auto& [cl, cr] : m_covered_runs[static_cast<std::size_t>(y)]) {
    if (cr < x0) continue;
    if (cl > x1) break;
    if (cl > x0) set_pixels(px, x0, cl - 1, colour);
    x0 = cr + 1;
  }
  if (x0 <= x1) set_pixels(px, x0, x1, colour);
}

Colour Canvas::pixel(int x, int y) const {
  return Colour::from_pixel(row(y)[x]);
}

void Canvas::set_covered(std::span<const Rect> areas) {
  // The form sets them again after every change of any control; mostly they are as they were.
  std::vector<Rect>& clipped = m_covered_scratch;  // kept, so a check that finds no change allocates nothing
  clipped.clear();
  const Rect all{0, 0, m_width, m_height};
  for (const Rect& a : areas)
    if (Rect r = a.intersect(all); r.w > 0 && r.h > 0) clipped.push_back(r);
  if (clipped == m_covered_areas) return;
  m_covered_areas = clipped;
  m_solid_last = nullptr;  // what it left uncovered is not what the next shape would
  std::fill(m_mask.begin(), m_mask.end(), std::uint8_t{0});
  for (auto& runs : m_covered_runs) runs.clear();
  for (const Rect& r : clipped)
    for (int y = r.y; y < r.bottom(); ++y) {
      std::memset(&m_mask[static_cast<std::size_t>(y) * m_width + r.x], 1, static_cast<std::size_t>(r.w));
      m_covered_runs[static_cast<std::size_t>(y)].emplace_back(r.x, r.x + r.w - 1);
    }
  // Each row's runs left to right, overlapping ones merged.
  for (auto& runs : m_covered_runs) {
    if (runs.size() < 2) continue;
    std::sort(runs.begin(), runs.end());
    std::size_t kept = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
      if (runs[i].first <= runs[kept].second + 1)
        runs[kept].second = std::max(runs[kept].second, runs[i].second);
      else
        runs[++kept] = runs[i];
    }
    runs.resize(kept + 1);
  }
}

void Canvas::plot(i64 x, i64 y, std::uint32_t colour) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  int xi = static_cast<int>(x), yi = static_cast<int>(y);
  if (!covered(xi, yi)) row(yi)[xi] = colour;
}

void Canvas::span(i64 y, i64 x0, i64 x1, std::uint32_t colour) {
  if (y < 0 || y >= m_height) return;
  x0 = std::max<i64>(x0, 0);
  x1 = std::min<i64>(x1, m_width - 1);
  if (x0 <= x1) fill_row(static_cast<int>(y), x0, x1, colour);
}

// Bresenham's line; the end pixel is drawn only when `last` is set.
void Canvas::line(i64 x0, i64 y0, i64 x1, i64 y1, bool last, std::uint32_t colour) {
  i64 dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y0 - y1 : y1 - y0;
  if (dx > kMaxExtent || -dy > kMaxExtent) return;
  i64 sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  i64 err = dx + dy;
  for (;;) {
    bool at_end = x0 == x1 && y0 == y1;
    if (at_end) {
      if (last) plot(x0, y0, colour);
      break;
    }
    plot(x0, y0, colour);
    i64 e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

// Shapes larger than this either way are drawn the reference way, not kept.
constexpr i64 kMaxCachedExtent = 4096;

void Canvas::set_shape_cache(bool on) {
  m_shape_cache = on;
  m_shapes.clear();
  m_solid_last = nullptr;
  m_covers.clear();
}

template <typename Make>
const Canvas::Shape& Canvas::shape(const std::array<i64, 7>& parts, Make make) {
  // The key packed into two words: the kind (a bit), the extents (1 to 4096, 13 bits each) and
  // the rays' points (-4096 to 8192, shifted, 14 bits each). Two words compare in two steps where
  // seven did in up to seven, and no memcmp (which the fuzzer hooks) is called.
  const auto near_bits = [](i64 v) { return static_cast<std::uint64_t>(v + kMaxCachedExtent); };
  const Shape::Key key{static_cast<std::uint64_t>(parts[0]) | static_cast<std::uint64_t>(parts[1]) << 1 |
                           static_cast<std::uint64_t>(parts[2]) << 14 | near_bits(parts[3]) << 27 | near_bits(parts[4]) << 41,
                       near_bits(parts[5]) | near_bits(parts[6]) << 14};
  for (const auto& s : m_shapes)
    if (s->key[0] == key[0] && s->key[1] == key[1]) return *s;
  if (m_shapes.size() >= 64) {  // the game draws a handful; anything else is rare
    m_shapes.clear();
    m_solid_last = nullptr;
    m_covers.clear();
  }
  auto made = std::make_unique<Shape>();
  made->key = key;
  make(made->runs);
  for (const ShapeRun& run : made->runs) {
    if (!made->solid.empty() && made->solid.back().row == run.row && made->solid.back().to + 1 == run.from)
      made->solid.back().to = run.to;
    else
      made->solid.push_back({run.row, run.from, run.to, false});
    if (made->top > made->bottom) made->top = made->bottom = run.row, made->left = run.from, made->right = run.to;
    made->top = std::min(made->top, run.row), made->bottom = std::max(made->bottom, run.row);
    made->left = std::min(made->left, run.from), made->right = std::max(made->right, run.to);
  }
  const auto lay = [this](const std::vector<ShapeRun>& runs, std::vector<Shape::Laid>& laid) {
    const std::int64_t row_pixels = m_stride / 4;
    for (const ShapeRun& run : runs) {
      const std::int64_t offset = run.row * row_pixels + run.from;
      if (offset < INT32_MIN || offset > INT32_MAX) return false;  // a canvas too large: rows instead
      laid.push_back({static_cast<std::int32_t>(offset), run.to - run.from + 1, run.brush});
    }
    return true;
  };
  made->is_laid = lay(made->runs, made->laid) && lay(made->solid, made->laid_solid);
  m_shapes.push_back(std::move(made));
  return *m_shapes.back();
}

bool Canvas::covers(const Shape& outer, const Shape& inner, i64 dx, i64 dy) {
  for (const Cover& c : m_covers)
    if (c.outer == &outer && c.inner == &inner && c.dx == dx && c.dy == dy) return c.covers;
  bool all = true;
  for (const ShapeRun& run : inner.solid) {
    const i64 row = run.row + dy, from = run.from + dx, to = run.to + dx;
    bool within = false;
    for (const ShapeRun& o : outer.solid) within = within || (o.row == row && o.from <= from && to <= o.to);
    if (!(all = within)) break;
  }
  if (m_covers.size() >= 64) m_covers.clear();
  m_covers.push_back({&outer, &inner, dx, dy, all});
  return all;
}

void Canvas::paint(const Shape& shape, i64 x, i64 y) {
  const std::uint32_t pen = m_pen_pixel, brush = m_brush_pixel;
  const bool solid = pen == brush;
  // A face is erased in one colour, its eyes and mouth after its body: where the shape painted
  // just before in the same colour covers every pixel of this one, and nothing was drawn or
  // changed since, its pixels are that colour already.
  if (solid && m_solid_last && m_solid_colour == pen && covers(*m_solid_last, shape, x - m_solid_x, y - m_solid_y)) return;
  begin_write();
  if (solid) m_solid_last = &shape, m_solid_x = x, m_solid_y = y, m_solid_colour = pen;
  // A shape wholly on the canvas, as the game's are, needs no clipping run by run.
  const bool inside = y + shape.top >= 0 && y + shape.bottom < m_height && x + shape.left >= 0 && x + shape.right < m_width;
  // Nor one clear of the covered areas row by row.
  bool clear = inside;
  const int left = static_cast<int>(x + shape.left), top = static_cast<int>(y + shape.top);
  const int right = static_cast<int>(x + shape.right + 1), bottom = static_cast<int>(y + shape.bottom + 1);
  if (clear)
    for (const Rect& a : m_covered_areas)  // never empty: set_covered keeps only real areas
      if (a.x < right && left < a.right() && a.y < bottom && top < a.bottom()) {
        clear = false;
        break;
      }
  if (clear && shape.is_laid) {
    auto* const pixels = reinterpret_cast<std::uint32_t*>(m_data);
    const std::ptrdiff_t corner = static_cast<std::ptrdiff_t>(y) * (m_stride / 4) + static_cast<std::ptrdiff_t>(x);
    for (const Shape::Laid& run : solid ? shape.laid_solid : shape.laid)
      write_run(pixels + (corner + run.offset), run.count, run.brush ? brush : pen);
    // Wholly on the canvas: kept as damage without clipping.
    const Rect area{left, top, right - left, bottom - top};
    m_damage_box = m_damage_box.unite(area);
    if (m_damage.size() < kDamageRects) m_damage.push_back(area);
    return;
  }
  for (const ShapeRun& run : solid ? shape.solid : shape.runs) {
    const i64 py = y + run.row;
    i64 l = x + run.from, r = x + run.to;
    if (!inside) {
      if (py < 0 || py >= m_height) continue;
      l = std::max<i64>(l, 0), r = std::min<i64>(r, m_width - 1);
      if (l > r) continue;
    }
    const std::uint32_t colour = run.brush ? brush : pen;
    if (m_covered_runs[static_cast<std::size_t>(py)].empty())
      set_pixels(row(static_cast<int>(py)), l, r, colour);
    else
      fill_row(static_cast<int>(py), l, r, colour);
  }
  touched(x + shape.left, y + shape.top, x + shape.right + 1, y + shape.bottom + 1);
}

namespace {

// The runs of an ellipse of a x b at (0, 0): interior pixels, those with all four neighbours
// inside, in the brush; the rest of each row, the outline, in the pen.
void ellipse_runs(i64 a, i64 b, std::vector<Canvas::ShapeRun>& runs) {
  EllipseShape e(0, 0, a, b, b);
  for (i64 y = 0; y < b; ++y)
    ellipse_row(e, y, [&](i64 l, i64 r, bool brush) {
      if (l <= r) runs.push_back({static_cast<std::int32_t>(y), static_cast<std::int32_t>(l), static_cast<std::int32_t>(r), brush});
    });
}

// The runs of a pie of a x b at (0, 0) with its rays through (x3, y3) and (x4, y4): the wedge's
// pixels with a neighbour outside the pie in the pen, the others in the brush.
void pie_runs(i64 a, i64 b, i64 x3, i64 y3, i64 x4, i64 y4, std::vector<Canvas::ShapeRun>& runs) {
  EllipseShape e(0, 0, a, b, b);
  Wedge w(e, x3, y3, x4, y4);
  auto inside = [&](i64 x, i64 y) { return e.contains(x, y) && w.contains(x, y); };
  for (i64 y = 0; y < b; ++y) {
    Span s = e.row(y);
    bool open = false;
    Canvas::ShapeRun run{};
    for (i64 x = s.l; x <= s.r; ++x) {
      if (!w.contains(x, y)) {
        if (open) runs.push_back(run), open = false;
        continue;
      }
      const bool brush = inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1);
      if (open && run.brush == brush && run.to == x - 1) {
        run.to = static_cast<std::int32_t>(x);
        continue;
      }
      if (open) runs.push_back(run);
      run = {static_cast<std::int32_t>(y), static_cast<std::int32_t>(x), static_cast<std::int32_t>(x), brush};
      open = true;
    }
    if (open) runs.push_back(run);
  }
}

bool cacheable(i64 a, i64 b) { return a > 0 && b > 0 && a <= kMaxCachedExtent && b <= kMaxCachedExtent; }
bool near(i64 v) { return v >= -kMaxCachedExtent && v <= 2 * kMaxCachedExtent; }

}  // namespace

void Canvas::Ellipse(int x1, int y1, int x2, int y2) {
  const i64 l = std::min(x1, x2), t = std::min(y1, y2), a = i64{std::max(x1, x2)} - l, b = i64{std::max(y1, y2)} - t;
  if (m_shape_cache && cacheable(a, b)) {
    paint(shape({0, a, b, 0, 0, 0, 0}, [&](std::vector<ShapeRun>& runs) { ellipse_runs(a, b, runs); }), l, t);
    return;
  }
  EllipseShape e(x1, y1, x2, y2, m_height);
  if (!e.drawable()) return;
  begin_write();
  const std::uint32_t pen = m_pen_pixel, brush = m_brush_pixel;
  i64 top = std::max<i64>(e.top(), 0), bottom = std::min<i64>(e.bottom(), m_height);
  for (i64 y = top; y < bottom; ++y)
    ellipse_row(e, y, [&](i64 from, i64 to, bool in_brush) { span(y, from, to, in_brush ? brush : pen); });
  touched(e.left(), e.top(), e.right(), e.bottom());
}

void Canvas::Pie(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  const i64 l = std::min(x1, x2), t = std::min(y1, y2), a = i64{std::max(x1, x2)} - l, b = i64{std::max(y1, y2)} - t;
  const i64 rx3 = x3 - l, ry3 = y3 - t, rx4 = x4 - l, ry4 = y4 - t;
  if (m_shape_cache && cacheable(a, b) && near(rx3) && near(ry3) && near(rx4) && near(ry4)) {
    paint(shape({1, a, b, rx3, ry3, rx4, ry4}, [&](std::vector<ShapeRun>& runs) { pie_runs(a, b, rx3, ry3, rx4, ry4, runs); }),
          l, t);
    return;
  }
  EllipseShape e(x1, y1, x2, y2, m_height);
  if (!e.drawable()) return;
  Wedge w(e, x3, y3, x4, y4);
  auto inside = [&](i64 x, i64 y) { return e.contains(x, y) && w.contains(x, y); };
  begin_write();
  const std::uint32_t pen = m_pen_pixel, brush = m_brush_pixel;
  i64 top = std::max<i64>(e.top(), 0), bottom = std::min<i64>(e.bottom(), m_height);
  for (i64 y = top; y < bottom; ++y) {
    Span s = e.row(y);
    for (i64 x = std::max<i64>(s.l, 0); x <= std::min<i64>(s.r, m_width - 1); ++x) {
      if (!w.contains(x, y)) continue;
      bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      plot(x, y, edge ? pen : brush);
    }
  }
  touched(e.left(), e.top(), e.right(), e.bottom());
}

void Canvas::Polygon(std::span<const Point> points) {
  if (points.size() < 2) return;
  begin_write();
  const std::uint32_t pen = m_pen_pixel, brush = m_brush_pixel;
  i64 ymin = std::numeric_limits<i64>::max(), ymax = std::numeric_limits<i64>::min();
  for (const Point& p : points) ymin = std::min<i64>(ymin, p.y), ymax = std::max<i64>(ymax, p.y);
  if (ymax - ymin > kMaxExtent) return;
  // Interior: pixel centres inside the outline, alternate (even-odd) rule.
  std::vector<double> xs;
  for (i64 y = std::max<i64>(ymin, 0); y < std::min<i64>(ymax, m_height); ++y) {
    double yc = static_cast<double>(y) + 0.5;
    xs.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& a = points[i];
      const Point& b = points[(i + 1) % points.size()];
      double ay = a.y, by = b.y;
      if ((ay <= yc && yc < by) || (by <= yc && yc < ay))
        xs.push_back(a.x + (yc - ay) * (static_cast<double>(b.x) - a.x) / (by - ay));
    }
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
      span(y, static_cast<i64>(std::ceil(xs[i] - 0.5)), static_cast<i64>(std::ceil(xs[i + 1] - 0.5)) - 1, brush);
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % points.size()];
    line(a.x, a.y, b.x, b.y, false, pen);
  }
  i64 xmin = std::numeric_limits<i64>::max(), xmax = std::numeric_limits<i64>::min();
  for (const Point& p : points) xmin = std::min<i64>(xmin, p.x), xmax = std::max<i64>(xmax, p.x);
  touched(xmin, ymin, xmax + 1, ymax + 1);
}

void Canvas::Rectangle(int x1, int y1, int x2, int y2) {
  i64 l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  if (r <= l || b <= t) return;
  begin_write();
  const std::uint32_t pen = m_pen_pixel, brush = m_brush_pixel;
  for (i64 y = std::max<i64>(t, 0); y < std::min<i64>(b, m_height); ++y) {
    if (y == t || y == b - 1) {
      span(y, l, r - 1, pen);
    } else {
      span(y, l, l, pen);
      span(y, l + 1, r - 2, brush);
      span(y, r - 1, r - 1, pen);
    }
  }
  touched(l, t, r, b);
  paint_over({static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)});
}

void Canvas::paint_over(const Rect& area) {
  const auto before = m_texts.size();
  std::erase_if(m_texts, [&](const auto& t) {
    const Rect& r = t.first;
    return r.x >= area.x && r.y >= area.y && r.right() <= area.right() && r.bottom() <= area.bottom();
  });
  if (m_texts.size() != before && on_texts_changed) on_texts_changed();
}

std::vector<std::string> Canvas::texts() const {
  std::vector<std::string> out;
  for (const auto& [where, text] : m_texts) out.push_back(text);
  return out;
}

void Canvas::MoveTo(int x, int y) { m_pos = {x, y}; }

void Canvas::LineTo(int x, int y) {
  begin_write();
  line(m_pos.x, m_pos.y, x, y, false, m_pen_pixel);
  touched(std::min(m_pos.x, x), std::min(m_pos.y, y), i64{std::max(m_pos.x, x)} + 1, i64{std::max(m_pos.y, y)} + 1);
  m_pos = {x, y};
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  Size size = measure_text(m_font, text);
  if (size.w <= 0 || size.h <= 0) return;
  cairo_surface_t* box = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.w, size.h);
  if (cairo_surface_status(box) != CAIRO_STATUS_SUCCESS) {  // out of memory: the text is not drawn
    cairo_surface_destroy(box);
    return;
  }
  cairo_t* cr = cairo_create(box);
  set_source_colour(cr, m_brush);
  cairo_paint(cr);
  draw_text(cr, m_font, text, m_font_colour, 0, 0, Smoothing::none);
  cairo_destroy(cr);
  cairo_surface_flush(box);
  begin_write();
  const auto* data = cairo_image_surface_get_data(box);
  const int stride = cairo_image_surface_get_stride(box);
  for (int j = 0; j < size.h; ++j) {
    const auto* src = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
    for (int i = 0; i < size.w; ++i) plot(i64{x} + i, i64{y} + j, src[i] | 0xff000000u);
  }
  touched(x, y, i64{x} + size.w, i64{y} + size.h);
  cairo_surface_destroy(box);
  m_texts.emplace_back(Rect{x, y, size.w, size.h}, std::string(text));
  if (on_texts_changed) on_texts_changed();
}

void Canvas::fill(const Rect& area, Colour c) {
  Rect r = area.intersect({0, 0, m_width, m_height});
  begin_write();
  const std::uint32_t px = c.pixel();
  if (r.w > 0)  // by blocks, as the shapes' runs: a pixel a store took 12 instructions a pixel
    for (int y = r.y; y < r.bottom(); ++y) set_pixels(row(y), r.x, i64{r.x} + r.w - 1, px);
  touched(r.x, r.y, r.right(), r.bottom());
  paint_over(area);
}

void Canvas::copy_from(cairo_surface_t* source, Point origin, const Rect& area) {
  cairo_t* cr = cairo_create(surface());  // cairo draws here: it must know of our own writes
  cairo_rectangle(cr, area.x, area.y, area.w, area.h);
  cairo_clip(cr);
  cairo_set_source_surface(cr, source, origin.x, origin.y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(m_surface);
  m_lent = false;  // cairo let go of what it kept of the surface as it drew
  touched(area.x, area.y, i64{area.x} + area.w, i64{area.y} + area.h);
}

}  // namespace toolkit
