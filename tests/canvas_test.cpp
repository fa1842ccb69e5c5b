// The field canvas: exclusive bounds, the pie's counter-clockwise wedge, erasing without stray
// pixels, the lasting pen and brush, lost drawing under covered areas, text on its box.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "canvas_count.h"
#include "toolkit/canvas.h"

namespace timbok {
namespace {

using toolkit::Canvas;
using toolkit::Colour;
using namespace toolkit::colours;


TEST(Canvas, StartsWhiteWithBlackPenAndWhiteBrush) {
  Canvas c(320, 320);
  EXPECT_TRUE(AllWhite(c));
  EXPECT_EQ(c.pen(), black);
  EXPECT_EQ(c.brush(), white);
}

TEST(Canvas, RightAndBottomBoundsAreExclusive) {
  Canvas c(320, 320);
  c.set_pen(red);
  c.set_brush(black);
  c.Rectangle(10, 10, 20, 15);
  EXPECT_EQ(c.pixel(10, 10), red);
  EXPECT_EQ(c.pixel(19, 14), red);
  EXPECT_EQ(c.pixel(20, 14), white);
  EXPECT_EQ(c.pixel(19, 15), white);
  EXPECT_EQ(c.pixel(15, 12), black);
  EXPECT_EQ(Count(c, red) + Count(c, black), 10 * 5);

  c.Ellipse(100, 100, 120, 120);
  EXPECT_EQ(c.pixel(100, 110), red);  // leftmost column
  EXPECT_EQ(c.pixel(119, 110), red);  // rightmost column is 119
  EXPECT_EQ(c.pixel(120, 110), white);
  EXPECT_EQ(c.pixel(110, 119), red);
  EXPECT_EQ(c.pixel(110, 120), white);
  EXPECT_EQ(c.pixel(110, 110), black);  // filled with the brush
  EXPECT_EQ(c.pixel(100, 100), white);  // a circle, not a box
}

TEST(Canvas, LineLeavesOutItsEndPixel) {
  Canvas c(320, 320);
  c.set_pen(silver);
  c.MoveTo(5, 5);
  c.LineTo(5, 15);
  EXPECT_EQ(Count(c, silver), 10);
  EXPECT_EQ(c.pixel(5, 14), silver);
  EXPECT_EQ(c.pixel(5, 15), white);
  c.LineTo(25, 15);  // continues from the last point
  EXPECT_EQ(c.pixel(5, 15), silver);
  EXPECT_EQ(c.pixel(25, 15), white);
}

TEST(Canvas, PieRunsCounterClockwiseFromTheStartRay) {
  Canvas c(320, 320);
  c.set_pen(red);
  c.set_brush(black);
  // The hero's mouth: from the left ray round through the bottom to the right ray, a smile.
  c.Pie(0, 0, 40, 40, 0, 15, 40, 15);
  EXPECT_GT(Count(c, black, {0, 25, 40, 15}), 300);
  EXPECT_EQ(Count(c, black, {0, 0, 40, 12}) + Count(c, red, {0, 0, 40, 12}), 0);
  // Swapped points give the rest of the circle, the top.
  Canvas d(320, 320);
  d.set_brush(black);
  d.Pie(0, 0, 40, 40, 40, 15, 0, 15);
  EXPECT_EQ(Count(d, black, {0, 25, 40, 15}), 0);
  EXPECT_GT(Count(d, black, {0, 0, 40, 12}), 200);
}

TEST(Canvas, PieWithCoincidentPointsIsTheWholeEllipse) {
  Canvas pie(320, 320), ellipse(320, 320);
  for (Canvas* c : {&pie, &ellipse}) c->set_pen(red), c->set_brush(black);
  pie.Pie(50, 60, 64, 70, 64, 65, 64, 65);
  ellipse.Ellipse(50, 60, 64, 70);
  for (int y = 55; y < 75; ++y)
    for (int x = 45; x < 70; ++x) ASSERT_EQ(pie.pixel(x, y), ellipse.pixel(x, y)) << x << "," << y;
  EXPECT_GT(Count(pie, black), 50);
}

TEST(Canvas, ShapesDrawnAgainInWhiteLeaveNoStrayPixel) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> pos(-30, 330), size(1, 40);
  Canvas c(320, 320);
  for (int i = 0; i < 300; ++i) {
    int x = pos(gen), y = pos(gen), w = size(gen), h = size(gen);
    int x3 = pos(gen), y3 = pos(gen), x4 = pos(gen), y4 = pos(gen);
    for (Colour pen : {black, white}) {
      c.set_pen(pen);
      c.set_brush(pen == black ? red : white);
      c.Ellipse(x, y, x + w, y + h);
      c.Pie(x, y, x + w, y + h, x3, y3, x4, y4);
      toolkit::Point diamond[] = {{x, y}, {x + 3, y + 3}, {x, y + 12}, {x - 3, y + 3}};
      c.Polygon(diamond);
      c.Rectangle(x, y, x + w, y + h);
    }
    ASSERT_TRUE(AllWhite(c)) << "shape " << i;
  }
}

TEST(Canvas, DrawingUnderACoveredAreaIsLost) {
  Canvas c(320, 320);
  toolkit::Rect line{32, 32, 228, 17};
  c.set_covered({&line, 1});
  c.set_brush(black);
  c.Rectangle(0, 0, 320, 320);
  EXPECT_EQ(c.pixel(40, 40), white);
  EXPECT_EQ(c.pixel(40, 60), black);
  c.TextOut(30, 30, "Ты вышел");
  EXPECT_EQ(Count(c, red, line) + Count(c, black, line), 0);
  c.set_covered({});
  c.Rectangle(0, 0, 320, 320);
  EXPECT_EQ(c.pixel(40, 40), black);
}

TEST(Canvas, DrawingIsClippedToTheField) {
  Canvas c(320, 320);
  c.set_brush(black);
  c.Ellipse(300, 300, 340, 340);
  c.Ellipse(-2000000000, -2000000000, 2000000000, 2000000000);  // huge: nothing breaks
  c.MoveTo(-100, 5);
  c.LineTo(500, 5);
  EXPECT_EQ(c.pixel(319, 319), black);
  EXPECT_EQ(c.pixel(0, 5), black);
}

// What a screen reader hears of the canvas: the texts no rectangle or fill has covered whole.
TEST(Canvas, ItsTextsLastUntilSomethingPaintsOverThemWhole) {
  Canvas c(320, 320);
  c.set_font({"Liberation Sans", 16, true, true}, red);
  int told = 0;
  c.on_texts_changed = [&] { ++told; };
  c.TextOut(40, 52, "Ты вышел за рамки, прощай..");
  c.TextOut(40, 200, "внизу");
  EXPECT_EQ(c.texts(), (std::vector<std::string>{"Ты вышел за рамки, прощай..", "внизу"}));
  c.Ellipse(30, 40, 90, 100);      // a figure over part of it: still there
  c.Rectangle(0, 0, 100, 190);     // not the whole of its box
  EXPECT_EQ(c.texts().size(), 2u);
  const int before = told;
  c.Rectangle(0, 0, 320, 190);     // the field's upper part wiped, as at a start
  EXPECT_EQ(c.texts(), std::vector<std::string>{"внизу"});
  EXPECT_EQ(told, before + 1);
  c.fill({0, 190, 320, 130}, white);
  EXPECT_TRUE(c.texts().empty());
}

TEST(Canvas, TextOutPaintsOnAnOpaqueBoxOfTheBrushColour) {
  Canvas c(320, 320);
  c.set_font({"Liberation Sans", 16, true, true}, red);
  c.set_brush(black);
  c.TextOut(40, 52, "Ты вышел за рамки, прощай..");
  int r = Count(c, red, {40, 52, 260, 20}), b = Count(c, black, {40, 52, 260, 20});
  EXPECT_GT(r, 200);
  EXPECT_GT(b, 2000);
  EXPECT_EQ(r + b + Count(c, white, {40, 52, 260, 20}), 260 * 20);
  EXPECT_EQ(Count(c, black, {0, 0, 40, 320}), 0);  // nothing left of x 40
  EXPECT_EQ(c.brush(), black);
}

// ---------------------------------------------------------------------------------------------
// The game's figures on the canvas


// Every operation's pixels lie inside the damage it reports, and so a window that draws only the
// damage again shows what the canvas holds. Each case draws on a canvas that covers part of the
// field and has seen other drawing, half of it off the edges.
TEST(Canvas, EveryChangedPixelLiesInTheDamageReported) {
  using Op = std::function<void(Canvas&)>;
  const std::vector<std::pair<const char*, Op>> ops = {
      {"ellipse", [](Canvas& c) { c.Ellipse(30, 40, 70, 66); }},
      {"ellipse off the edge", [](Canvas& c) { c.Ellipse(-10, 300, 25, 340); }},
      {"ellipse uncached", [](Canvas& c) { c.set_shape_cache(false), c.Ellipse(200, 10, 251, 33); }},
      {"pie", [](Canvas& c) { c.Pie(100, 100, 126, 126, 126, 100, 126, 126); }},
      {"pie uncached", [](Canvas& c) { c.set_shape_cache(false), c.Pie(5, 5, 45, 35, 0, 0, 45, 20); }},
      {"polygon", [](Canvas& c) {
         const toolkit::Point pts[] = {{150, 150}, {153, 153}, {150, 162}, {147, 153}};
         c.Polygon(pts);
       }},
      {"rectangle", [](Canvas& c) { c.Rectangle(300, 0, 330, 15); }},
      {"line", [](Canvas& c) { c.MoveTo(319, 1), c.LineTo(1, 200); }},
      {"text", [](Canvas& c) { c.TextOut(40, 52, "ну как, собрал?"); }},
      {"fill", [](Canvas& c) { c.fill({10, 290, 50, 50}, red); }},
  };
  for (const auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    Canvas c(320, 320);
    const toolkit::Rect covered[] = {{60, 50, 30, 20}};
    c.set_covered(covered);
    c.set_pen(red), c.set_brush(green);
    c.Ellipse(20, 20, 120, 120);
    (void)c.take_damage();
    std::vector<Colour> before;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 320; ++x) before.push_back(c.pixel(x, y));
    c.set_pen(black), c.set_brush(silver);
    op(c);
    const std::vector<toolkit::Rect> damage = c.take_damage();
    int changed = 0;
    for (int y = 0; y < 320; ++y)
      for (int x = 0; x < 320; ++x) {
        if (c.pixel(x, y) == before[static_cast<std::size_t>(y) * 320 + x]) continue;
        ++changed;
        const bool inside = std::any_of(damage.begin(), damage.end(), [&](const toolkit::Rect& r) { return r.contains(x, y); });
        ASSERT_TRUE(inside) << "pixel " << x << "," << y << " changed outside the damage";
      }
    EXPECT_GT(changed, 0);
    for (const toolkit::Rect& r : damage) EXPECT_EQ(r, r.intersect({0, 0, 320, 320}));
    EXPECT_FALSE(c.damaged());  // taken
  }
}

// What cairo kept of the surface for a frame in flight keeps that frame's pixels when the canvas
// draws on, and the surface asked for again shows the new ones.
TEST(Canvas, AFrameCairoKeptIsNotChangedByLaterDrawing) {
  Canvas c(64, 64);
  cairo_surface_t* frame = cairo_recording_surface_create(CAIRO_CONTENT_COLOR, nullptr);
  cairo_t* cr = cairo_create(frame);
  cairo_set_source_surface(cr, c.surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  c.set_pen(black), c.set_brush(black);
  c.Rectangle(0, 0, 64, 64);  // the whole canvas black
  auto replayed = [](cairo_surface_t* source) {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    cairo_t* o = cairo_create(out);
    cairo_set_source_surface(o, source, 0, 0);
    cairo_paint(o);
    cairo_destroy(o);
    cairo_surface_flush(out);
    const auto px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(out))[32 * 64 + 32] & 0xffffff;
    cairo_surface_destroy(out);
    return px;
  };
  EXPECT_EQ(replayed(frame), 0xffffffu);      // the kept frame is still white
  EXPECT_EQ(replayed(c.surface()), 0x000000u);  // the canvas itself is black
  cairo_surface_destroy(frame);
}

}  // namespace
}  // namespace timbok
