// The game's figures on the field: moving, erasing and drawing the faces, the crystal, the wipe
// and the frame, and the proximity tests.
#include <gtest/gtest.h>

#include "canvas_count.h"
#include "game/figures.h"
#include "toolkit/canvas.h"

namespace timbok {
namespace {

using toolkit::Canvas;
using toolkit::Colour;
using namespace toolkit::colours;

TFigure StartFigure(Face f) {
  TFigure fig;
  fig.body = start_body(f);
  fig.mouth = start_mouth(f);
  fig.eyes = start_eyes(f);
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

}  // namespace
}  // namespace timbok
