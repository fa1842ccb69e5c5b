// The one record of everything the game knows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace timbok {

struct TBox {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const TBox&) const = default;
};

// A face: body box with its stored centre, two eye boxes, the four mouth points of a pie, and
// the step applied per move (x + dx, y - dy: a positive dy moves up the screen).
struct TFigure {
  struct Body {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, cx = 0, cy = 0;
    bool operator==(const Body&) const = default;
  } body;
  using Eyes = std::array<TBox, 2>;  // left, right
  Eyes eyes;
  struct Mouth {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
    bool operator==(const Mouth&) const = default;
  } mouth;
  struct Step {
    std::int32_t dx = 0, dy = 0;
    bool operator==(const Step&) const = default;
  } step;
  bool operator==(const TFigure&) const = default;
};

struct TCrystal {
  std::int32_t x = 0, y = 0;  // the anchor: the diamond's top point
  struct {
    std::int32_t x = 0, y = 0;
  } points[4];
};

struct TGameState {
  TFigure hero;
  TFigure foe1;
  TFigure foe2;
  TCrystal crystal;
  std::int32_t crystals = 0;
  std::int32_t level = 0;
  std::int32_t gold = 0;
  std::int32_t goal = 0;
  std::int32_t secs = 0;
  std::int32_t mins = 0;
  std::string secsPad;
  std::string minsPad;
  std::int32_t strays = 0;
};

}  // namespace timbok
