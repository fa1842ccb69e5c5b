// The canvas's shape cache against its reference painters (every shape worked out from scratch):
// every ellipse and pie the game draws, at every place on the field and across its edges, with
// covered areas, must leave the same pixels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/figures.h"
#include "toolkit/canvas.h"

namespace timbok {
namespace {

using toolkit::Canvas;
using toolkit::Colour;

// One shape of a face, drawn at an offset from its start place.
struct GameShape {
  std::string name;
  int x1, y1, x2, y2;
  bool pie;
  int x3 = 0, y3 = 0, x4 = 0, y4 = 0;
  void draw(Canvas& c, int dx, int dy) const {
    if (pie)
      c.Pie(x1 + dx, y1 + dy, x2 + dx, y2 + dy, x3 + dx, y3 + dy, x4 + dx, y4 + dy);
    else
      c.Ellipse(x1 + dx, y1 + dy, x2 + dx, y2 + dy);
  }
};

std::vector<GameShape> ShapesOfTheFaces() {
  std::vector<GameShape> out;
  for (auto [face, name] : {std::pair{Face::hero, "hero"}, std::pair{Face::foe1, "foe1"}, std::pair{Face::foe2, "foe2"}}) {
    TFigure f;
    f.body = start_body(face);
    f.mouth = start_mouth(face);
    f.eyes = start_eyes(face);
    out.push_back({std::string(name) + " body", f.body.x1, f.body.y1, f.body.x2, f.body.y2, false});
    for (int i = 0; i < 2; ++i)
      out.push_back({std::string(name) + " eye " + std::to_string(i), f.eyes[i].x1, f.eyes[i].y1, f.eyes[i].x2, f.eyes[i].y2, false});
    const auto& m = f.mouth;
    out.push_back({std::string(name) + " mouth", m.x1, m.y1, m.x2, m.y2, true, m.x3, m.y3, m.x4, m.y4});
  }
  return out;
}

// Both canvases, one painting from the cache, one the reference way, with the same covered areas
// (a message line's place over the field, and a strip along the right edge).
struct Pair {
  Canvas cached{320, 320}, reference{320, 320};
  Pair() {
    reference.set_shape_cache(false);
    const toolkit::Rect covered[] = {{30, 30, 220, 16}, {300, 150, 20, 40}};
    cached.set_covered(covered);
    reference.set_covered(covered);
  }
  void draw(const GameShape& s, int dx, int dy, int n) {
    // Pen and brush differ from each other and from shape to shape.
    const Colour pen{static_cast<std::uint8_t>(40 + n % 200), 0, 200}, brush{0, static_cast<std::uint8_t>(250 - n % 200), 30};
    for (Canvas* c : {&cached, &reference}) {
      c->set_pen(pen);
      c->set_brush(brush);
      s.draw(*c, dx, dy);
    }
  }
  // The first pixel of rows [y0, y1) where the two differ, as "x,y", or empty.
  std::string difference(int y0, int y1) const {
    cairo_surface_t* a = cached.surface();
    cairo_surface_t* b = reference.surface();
    cairo_surface_flush(a), cairo_surface_flush(b);
    const int stride = cairo_image_surface_get_stride(a);
    for (int y = std::max(y0, 0); y < std::min(y1, 320); ++y) {
      const auto* ra = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(a) + y * stride);
      const auto* rb = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(b) + y * stride);
      for (int x = 0; x < 320; ++x)
        if (ra[x] != rb[x]) return std::to_string(x) + "," + std::to_string(y);
    }
    return "";
  }
};

TEST(ShapeCache, EveryShapeOfTheFacesAtEveryPlaceMatchesTheReference) {
  for (const GameShape& s : ShapesOfTheFaces()) {
    SCOPED_TRACE(s.name);
    const int w = std::abs(s.x2 - s.x1), h = std::abs(s.y2 - s.y1);
    const int left = std::min(s.x1, s.x2), top = std::min(s.y1, s.y2);
    Pair p;
    int n = 0, failures = 0;
    // Every place of the box from wholly off the left and top edges to wholly off the right and
    // bottom ones; a row of places at a time, the places in a row not touching.
    for (int y = -h - 2; y <= 321 && failures < 3; ++y) {
      for (int phase = 0; phase < w + 2 && failures < 3; ++phase) {
        for (int x = -w - 2 + phase; x <= 321; x += w + 2) p.draw(s, x - left, y - top, n++);
        const std::string at = p.difference(y - 1, y + h + 1);
        if (!at.empty()) ADD_FAILURE() << "the box at y " << y << ", phase " << phase << ": first difference at " << at, ++failures;
      }
    }
    EXPECT_GT(n, 320 * 320 / (w + 2)) << "too few places tried";
  }
}

// Erasing a face draws its shapes again in white, with the brush as it stands (a black brush
// leaves the black disc); both painters agree on every pixel there too.
TEST(ShapeCache, DrawingAndErasingFacesAcrossTheFieldMatchesTheReference) {
  Pair p;
  for (Face face : {Face::hero, Face::foe1, Face::foe2}) {
    TFigure f;
    f.body = start_body(face);
    f.mouth = start_mouth(face);
    f.eyes = start_eyes(face);
    f.step = {3, -2};
    for (int i = 0; i < 400; ++i) {
      for (Canvas* c : {&p.cached, &p.reference}) {
        if (i % 7 == 0) c->set_brush(toolkit::colours::black);
        EraseFigure(*c, f);
      }
      MoveFigure(f);
      if (f.body.x1 > 330) f.step.dx = -3;
      if (f.body.x1 < -30) f.step.dx = 3;
      if (f.body.y1 > 330) f.step.dy = 2;
      if (f.body.y1 < -30) f.step.dy = -2;
      for (Canvas* c : {&p.cached, &p.reference}) DrawFigure(*c, f);
    }
  }
  EXPECT_EQ(p.difference(0, 320), "");
}

// A shape painted in one colour wholly inside the one painted just before it in that colour is
// left out, its pixels being that colour already: only while nothing else changed the canvas or
// its covered areas in between, and only where it lies wholly inside.
TEST(ShapeCache, AShapeLeftOutUnderOneOfItsColourLeavesTheReferencePixels) {
  using toolkit::colours::black;
  using toolkit::colours::red;
  using toolkit::colours::white;
  struct Case {
    const char* name;
    toolkit::Rect body, eye;  // as boxes: the eye is painted after the body, both in white
    std::function<void(Canvas&)> between;
  };
  const Case cases[] = {
      {"nothing between, the eye inside", {100, 100, 26, 26}, {108, 108, 4, 4}, [](Canvas&) {}},
      {"the eye pokes out", {100, 100, 26, 26}, {122, 108, 8, 4}, [](Canvas&) {}},
      {"the eye beside the body", {100, 100, 26, 26}, {140, 108, 4, 4}, [](Canvas&) {}},
      {"a fill between", {100, 100, 26, 26}, {108, 108, 4, 4}, [](Canvas& c) { c.fill({105, 105, 12, 12}, red); }},
      {"a line between", {100, 100, 26, 26}, {108, 108, 4, 4}, [](Canvas& c) {
         c.set_pen(red);
         c.MoveTo(90, 110);
         c.LineTo(140, 110);
       }},
      {"a face of another colour between", {100, 100, 26, 26}, {108, 108, 4, 4}, [](Canvas& c) {
         c.set_pen(red), c.set_brush(red);
         c.Ellipse(106, 106, 114, 114);
       }},
      {"text between", {100, 100, 26, 26}, {108, 108, 4, 4}, [](Canvas& c) {
         c.set_font({"Liberation Sans", 11, true}, red);
         c.TextOut(104, 104, "ab");
       }},
      // The body under the message line's place left those pixels black; once the line is gone
      // the eye there must be painted.
      {"the covered areas change between", {100, 20, 26, 26}, {108, 32, 6, 6}, [](Canvas& c) { c.set_covered({}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Pair p;
    for (Canvas* c : {&p.cached, &p.reference}) {
      c->fill({0, 0, 320, 320}, black);
      c->set_pen(white), c->set_brush(white);
      c->Ellipse(k.body.x, k.body.y, k.body.right(), k.body.bottom());
      k.between(*c);
      c->set_pen(white), c->set_brush(white);
      c->Ellipse(k.eye.x, k.eye.y, k.eye.right(), k.eye.bottom());
    }
    EXPECT_EQ(p.difference(0, 320), "");
  }
}

// Shapes beyond the cache's size, and boxes given right to left or bottom to top, take the
// reference way or the cache alike.
TEST(ShapeCache, LargeAndReversedShapesMatchTheReference) {
  const GameShape shapes[] = {
      {"large ellipse", -3000, -2000, 5000, 6000, false},
      {"reversed ellipse", 200, 150, 170, 120, false},
      {"reversed pie", 90, 90, 40, 60, true, 40, 70, 90, 60},
      {"thin pie", 10, 10, 300, 12, true, 300, 11, 10, 11},
      {"whole pie", 50, 200, 80, 240, true, 60, 220, 60, 220},
  };
  Pair p;
  int n = 0;
  for (const GameShape& s : shapes) {
    SCOPED_TRACE(s.name);
    p.draw(s, 0, 0, n++);
    EXPECT_EQ(p.difference(0, 320), "");
  }
}

}  // namespace
}  // namespace timbok
