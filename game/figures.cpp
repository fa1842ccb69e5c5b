// Figure geometry and the drawing sequences, with their pen and brush colours.
#include "game/figures.h"

#include "game/levels.h"

#include <array>
#include <cstdint>

namespace timbok {
namespace {

using toolkit::colours::black;
using toolkit::colours::green;
using toolkit::colours::red;
using toolkit::colours::silver;
using toolkit::colours::white;

// Coordinates wrap around like the machine words they are; a face that walks for years must
// not overflow.
std::int32_t shifted(std::int32_t v, std::int32_t d) {
  // Unsigned addition wraps modulo 2^32 where a signed overflow would be undefined, and a negative
  // d still subtracts: 2 and -3 give 4294967295, which converts back to -1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(d));
}

void body_ellipse(toolkit::Canvas& c, const TFigure& f) { c.Ellipse(f.body.x1, f.body.y1, f.body.x2, f.body.y2); }
void eye_ellipses(toolkit::Canvas& c, const TFigure& f) {
  for (const TBox& e : f.eyes) c.Ellipse(e.x1, e.y1, e.x2, e.y2);
}
void mouth_pie(toolkit::Canvas& c, const TFigure& f) {
  const auto& m = f.mouth;
  c.Pie(m.x1, m.y1, m.x2, m.y2, m.x3, m.y3, m.x4, m.y4);
}

// The diamond's four points from its anchor, before every drawing and erasing of the crystal.
void PlaceCrystal(TCrystal& k) {
  // The anchor is the top point, not the centre: from (100, 50) the others are (103, 53), (100,
  // 62) and (97, 53).
  k.points[0] = {k.x, k.y};
  k.points[1] = {k.x + 3, k.y + 3};
  k.points[2] = {k.x, k.y + 12};
  k.points[3] = {k.x - 3, k.y + 3};
}

void crystal_polygon(toolkit::Canvas& c, const TCrystal& k) {
  std::array<toolkit::Point, 4> pts;
  for (std::size_t i = 0; i < 4; ++i) pts[i] = {k.points[i].x, k.points[i].y};
  c.Polygon(pts);
}

// The points are worked out again from k.x and k.y, so this must run before the anchor changes, or
// the old diamond stays on the field.
void erase_crystal(toolkit::Canvas& c, TCrystal& k) {
  c.set_pen(white);
  c.set_brush(white);
  PlaceCrystal(k);
  crystal_polygon(c, k);
}

void draw_crystal(toolkit::Canvas& c, TCrystal& k) {
  c.set_pen(green);
  c.set_brush(black);
  PlaceCrystal(k);
  crystal_polygon(c, k);
}

}  // namespace

TFigure::Mouth start_mouth(Face f) {
  switch (f) {
    case Face::hero: return {315, 207, 325, 217, 315, 210, 325, 210};
    case Face::foe1: return {105, 110, 115, 120, 115, 110, 105, 110};
    case Face::foe2: return {205, 210, 215, 220, 215, 210, 215, 210};
  }
  return {};
}

// Two corners of the box, then its centre, which the proximity tests use: the hero's 310..330 by
// 200..220 gives (320, 210).
TFigure::Body start_body(Face f) {
  switch (f) {
    case Face::hero: return {310, 200, 330, 220, 320, 210};
    case Face::foe1: return {100, 100, 120, 120, 110, 110};
    case Face::foe2: return {200, 200, 220, 220, 210, 210};
  }
  return {};
}

TFigure::Eyes start_eyes(Face f) {
  switch (f) {
    case Face::hero: return {{{315, 205, 318, 208}, {323, 205, 325, 208}}};
    case Face::foe1: return {{{105, 105, 108, 108}, {113, 105, 115, 108}}};
    // Its right eye really is 12 pixels wide.
    case Face::foe2: return {{{205, 205, 208, 208}, {213, 205, 225, 208}}};
  }
  return {};
}

// The body is filled with the brush the caller left, as only the pen is set before it. After
// EraseFigure or RespawnCrystal that is white, after place_first_crystal black. On return the pen
// is red and the brush white.
void DrawFigure(toolkit::Canvas& c, const TFigure& f) {
  c.set_pen(black);
  body_ellipse(c, f);
  c.set_brush(white);
  eye_ellipses(c, f);
  c.set_pen(red);
  mouth_pie(c, f);
}

void EraseFigure(toolkit::Canvas& c, const TFigure& f) {
  c.set_pen(white);
  body_ellipse(c, f);  // with whatever brush is set: a black brush leaves a black disc
  c.set_brush(white);
  eye_ellipses(c, f);
  c.set_pen(white);
  mouth_pie(c, f);
}

void MoveFigure(TFigure& f) {
  // A positive step.dy moves the face up, since screen y grows downwards: 3 takes cy from 210 to
  // 207. Negating in unsigned keeps the lowest 32-bit value from overflowing.
  const std::int32_t dx = f.step.dx, dy = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(f.step.dy));
  auto& b = f.body;
  b.x1 = shifted(b.x1, dx), b.x2 = shifted(b.x2, dx), b.cx = shifted(b.cx, dx);
  b.y1 = shifted(b.y1, dy), b.y2 = shifted(b.y2, dy), b.cy = shifted(b.cy, dy);
  for (TBox& e : f.eyes) {
    e.x1 = shifted(e.x1, dx), e.x2 = shifted(e.x2, dx);
    e.y1 = shifted(e.y1, dy), e.y2 = shifted(e.y2, dy);
  }
  auto& m = f.mouth;
  m.x1 = shifted(m.x1, dx), m.x2 = shifted(m.x2, dx), m.x3 = shifted(m.x3, dx), m.x4 = shifted(m.x4, dx);
  m.y1 = shifted(m.y1, dy), m.y2 = shifted(m.y2, dy), m.y3 = shifted(m.y3, dy), m.y4 = shifted(m.y4, dy);
}

void RespawnCrystal(toolkit::Canvas& c, TCrystal& k, TRandom& random) {
  erase_crystal(c, k);
  k.x = random.RandomInt(kCrystalSpread) + kCrystalMargin;  // x is drawn first
  k.y = random.RandomInt(kCrystalSpread) + kCrystalMargin;
  draw_crystal(c, k);
  // draw_crystal leaves the brush black, which would fill the body of the next face drawn.
  c.set_brush(white);
}

void place_first_crystal(toolkit::Canvas& c, TCrystal& k, TRandom& random) {
  // y's two draws come first; the brush is left black.
  k.y = random.RandomInt(1) * kCrystalMargin;
  // With RandomInt(1) giving 0 the margin adds nothing, so this anchor can lie nearer the edge
  // than a respawned one.
  k.y += random.RandomInt(kCrystalSpread);
  k.x = random.RandomInt(1) * kCrystalMargin;
  k.x += random.RandomInt(kCrystalSpread);
  draw_crystal(c, k);
}

// Only the pen is set, so the rectangles fill with the caller's brush. The frame comes last
// because they cover its pixels.
void wipe_field(toolkit::Canvas& c) {
  c.set_pen(white);
  c.Rectangle(0, 0, kFieldSize, kMessagesTop);
  c.Rectangle(0, 0, kBurrowColumn, kFieldSize);
  c.Rectangle(0, kMessagesBottom, kFieldSize, kFieldSize);
  c.set_pen(silver);
  c.MoveTo(1, 1), c.LineTo(1, kFieldLast);
  c.MoveTo(1, 1), c.LineTo(kFieldLast, 1);
  c.MoveTo(kFieldLast, kFieldLast), c.LineTo(1, kFieldLast);
  c.MoveTo(kFieldLast, kFieldLast), c.LineTo(kFieldLast, 1);
}

// The frame is not redrawn here, and the brush is again the caller's.
void ClearField(toolkit::Canvas& c) {
  c.set_pen(white);
  c.Rectangle(0, 0, kFieldSize, kMessagesTop);
  c.Rectangle(0, kMessagesBottom, kFieldSize, kFieldSize);
}

// Sums are 64-bit so that a reach added near the 32-bit limits cannot overflow. A crystal at (100,
// 50) is touched for fx 86..114 and fy 39..65.
bool touches(const TCrystal& k, std::int32_t fx, std::int32_t fy) {
  const std::int64_t x = k.x, y = k.y;
  return x - kCrystalReachSideways <= fx && fx <= x + kCrystalReachSideways && y - kCrystalReachAbove < fy &&
         fy < y + kCrystalReachBelow;
}

// For a hero centred on (320, 210) this holds for ex 300..340 and ey 191..229.
bool bumps(const TFigure& hero, std::int32_t ex, std::int32_t ey) {
  const std::int64_t x = hero.body.cx, y = hero.body.cy;
  return x - kBumpReach <= ex && ex <= x + kBumpReach && y - kBumpReach < ey && ey < y + kBumpReach;
}

}  // namespace timbok
