// Counting a canvas's pixels, for the tests of the canvas and of the figures drawn on it.
#pragma once

#include "toolkit/canvas.h"

namespace timbok {

inline int Count(const toolkit::Canvas& c, toolkit::Colour colour, toolkit::Rect area = {0, 0, 320, 320}) {
  int n = 0;
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x) n += c.pixel(x, y) == colour;
  return n;
}

inline bool AllWhite(const toolkit::Canvas& c) { return Count(c, toolkit::colours::white) == 320 * 320; }

}  // namespace timbok
