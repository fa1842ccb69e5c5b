// The field canvas: exclusive bounds, the pie's counter-clockwise wedge, erasing without stray
// pixels, the lasting pen and brush, lost drawing under covered areas, and the game's figures.
#include <gtest/gtest.h>

#include <random>

#include "game/figures.h"
#include "toolkit/canvas.h"

namespace timbok {
namespace {

using toolkit::Canvas;
using toolkit::Colour;
using namespace toolkit::colours;

int Count(const Canvas& c, Colour colour, toolkit::Rect area = {0, 0, 320, 320}) {
  int n = 0;
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x) n += c.pixel(x, y) == colour;
  return n;
}

bool AllWhite(const Canvas& c) { return Count(c, white) == 320 * 320; }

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

TFigure StartFigure(Face f) {
  TFigure fig;
  fig.body = start_body(f);
  fig.mouth = start_mouth(f);
  start_eyes(f, fig);
  return fig;
}

TEST(Figures, MoveAndEraseLeaveOnlyTheFaceAtItsNewPlace) {
  for (Face f : {Face::hero, Face::foe1, Face::foe2}) {
    Canvas c(320, 320);
    TFigure fig = StartFigure(f);
    fig.step = {-3, 2};
    DrawFigure(c, fig);
    for (int i = 0; i < 10; ++i) EraseFigure(c, fig), MoveFigure(fig), DrawFigure(c, fig);
    EraseFigure(c, fig);
    EXPECT_TRUE(AllWhite(c));
  }
}

TEST(Figures, DrawingUsesBlackOutlineWhiteEyesAndRedMouth) {
  Canvas c(320, 320);
  c.set_brush(black);
  TFigure hero = StartFigure(Face::foe1);
  DrawFigure(c, hero);
  EXPECT_EQ(c.pixel(100, 110), black);  // outline
  EXPECT_GT(Count(c, red), 5);           // mouth
  EXPECT_EQ(c.pixel(106, 106), white);   // inside the left eye
  EXPECT_EQ(c.pen(), red);
  EXPECT_EQ(c.brush(), white);
  // The body was filled with the brush found set: black when the face is first drawn after a
  // start, and the pie and the eyes are white on it.
  EXPECT_EQ(c.pixel(103, 110), black);
}

TEST(Figures, EraseWithABlackBrushLeavesABlackDisc) {
  Canvas c(320, 320);
  TFigure fig = StartFigure(Face::foe1);
  DrawFigure(c, fig);
  c.set_brush(black);
  EraseFigure(c, fig);
  EXPECT_EQ(c.pixel(103, 103), black);  // the disc
  EXPECT_EQ(c.pixel(100, 110), white);  // its outline was white
  EXPECT_EQ(c.pixel(106, 106), white);  // eyes painted over in white
  EXPECT_EQ(c.pixel(110, 112), white);  // the mouth's wedge too
  EXPECT_EQ(c.pixel(110, 117), black);  // outside the wedge the disc shows
  EXPECT_EQ(c.brush(), white);
}

TEST(Figures, CrystalRespawnsFromTwoDrawsXFirstAndLeavesTheBrushWhite) {
  Canvas c(320, 320);
  TRandom r;
  TCrystal k;
  place_first_crystal(c, k, r);
  EXPECT_EQ(k.x, 60);
  EXPECT_EQ(k.y, 9);
  EXPECT_EQ(c.brush(), black);
  EXPECT_EQ(c.pixel(60, 12), black);  // the diamond's inside
  EXPECT_EQ(c.pixel(60, 9), green);   // its top point
  // The fifth and sixth draws of the sequence, 81 and 201, each plus 10.
  RespawnCrystal(c, k, r);
  const std::int32_t x = 91, y = 211;
  EXPECT_EQ(k.x, x);
  EXPECT_EQ(k.y, y);
  EXPECT_EQ(r.randSeed, 2884733762u);
  EXPECT_EQ(c.brush(), white);
  EXPECT_EQ(c.pixel(60, 9), white);  // the old diamond is gone
  EXPECT_EQ(Count(c, green) + Count(c, black), Count(c, green, {x - 3, y, 7, 13}) + Count(c, black, {x - 3, y, 7, 13}));
}

TEST(Figures, WipeSparesTheBlockBeforeTheDoorAndDrawsTheSilverFrame) {
  Canvas c(320, 320);
  c.fill({0, 0, 320, 320}, black);
  wipe_field(c);
  EXPECT_EQ(Count(c, black), 10 * 45 - 45);  // x 310..319, y 190..234, less the frame's column
  EXPECT_EQ(c.pixel(315, 200), black);
  EXPECT_EQ(c.pixel(309, 200), white);
  // Four lines, each without its end pixel: two corners stay white.
  for (int i = 1; i < 319; ++i) {
    EXPECT_EQ(c.pixel(1, i), silver);
    EXPECT_EQ(c.pixel(i, 1), silver);
    EXPECT_EQ(c.pixel(319, i + 1), silver);
    EXPECT_EQ(c.pixel(i + 1, 319), silver);
  }
  EXPECT_EQ(c.pixel(1, 319), white);
  EXPECT_EQ(c.pixel(319, 1), white);
  EXPECT_EQ(c.pixel(0, 0), white);
}

TEST(Figures, ClearFieldSparesTheBurrowBand) {
  Canvas c(320, 320);
  c.fill({0, 0, 320, 320}, black);
  ClearField(c);
  EXPECT_EQ(Count(c, black), 320 * 45);
  EXPECT_EQ(c.pixel(0, 190), black);
  EXPECT_EQ(c.pixel(0, 189), white);
  EXPECT_EQ(c.pixel(0, 234), black);
  EXPECT_EQ(c.pixel(0, 235), white);
}

struct ProximityCase {
  std::int32_t dx, dy;
  bool touches, bumps;
};

TEST(Figures, ProximityTestsAreInclusiveOnXAndExclusiveOnY) {
  TCrystal k;
  k.x = 100, k.y = 100;
  TFigure hero;
  hero.body.cx = 100, hero.body.cy = 100;
  const ProximityCase cases[] = {
      {0, 0, true, true},     {14, 0, true, true},    {-14, 0, true, true},  {15, 0, false, true},
      {0, -11, true, true},   {0, -12, false, true},  {0, 15, true, true},   {0, 16, false, true},
      {20, 19, false, true},  {-20, -19, false, true}, {21, 0, false, false}, {0, 20, false, false},
      {0, -20, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(touches(k, 100 + c.dx, 100 + c.dy), c.touches) << c.dx << "," << c.dy;
    EXPECT_EQ(bumps(hero, 100 + c.dx, 100 + c.dy), c.bumps) << c.dx << "," << c.dy;
  }
}

TEST(Figures, PositiveDyMovesUpTheScreen) {
  TFigure f = StartFigure(Face::hero);
  f.step = {2, 3};
  MoveFigure(f);
  EXPECT_EQ(f.body, (TFigure::Body{312, 197, 332, 217, 322, 207}));
  EXPECT_EQ(f.mouth, (TFigure::Mouth{317, 204, 327, 214, 317, 207, 327, 207}));
  EXPECT_EQ(f.eyes[1], (TBox{325, 202, 327, 205}));
}

TEST(Random, FirstDrawsPlaceTheFirstCrystalAndEveryCallAdvances) {
  TRandom r;
  EXPECT_EQ(r.RandomInt(1), 0);
  EXPECT_EQ(r.RandomInt(300), 9);
  EXPECT_EQ(r.RandomInt(1), 0);
  EXPECT_EQ(r.RandomInt(300), 60);
  EXPECT_EQ(r.randSeed, 870078620u);
  EXPECT_EQ(r.RandomInt(1), 0);  // RandomInt(1) advances the state too
  EXPECT_NE(r.randSeed, 870078620u);
}

// Known draws of RandomInt(300) from a few seeds, and the state after the third.
struct SeedCase {
  std::uint32_t seed;
  std::int32_t draws[3];
  std::uint32_t state;
};

TEST(Random, GivesTheKnownSequenceFromEachSeed) {
  const SeedCase cases[] = {
      {1, {9, 258, 60}, 870078620u},
      {5, {47, 53, 170}, 2442594960u},
      {123456789, {163, 118, 117}, 1678830432u},
      {0xFFFFFFFFu, {290, 60, 155}, 2231304098u},
  };
  for (const SeedCase& c : cases) {
    TRandom r{c.seed};
    for (std::int32_t want : c.draws) EXPECT_EQ(r.RandomInt(300), want) << "seed " << c.seed;
    EXPECT_EQ(r.randSeed, c.state) << "seed " << c.seed;
  }
}

}  // namespace
}  // namespace timbok
