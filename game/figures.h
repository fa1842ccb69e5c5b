// The faces and the crystal as the rules use them: start layouts, drawing on the field canvas,
// moves, wipes and the two proximity tests. DrawFigure, EraseFigure, MoveFigure, RespawnCrystal
// and ClearField keep the names the game's rules call them by; how each draws (its pens, brushes
// and shapes) stays in figures.cpp.
#pragma once

#include <cstdint>

#include "game/random.h"
#include "game/state.h"
#include "toolkit/canvas.h"

namespace timbok {

// Start layouts of the three faces.
enum class Face { hero, foe1, foe2 };
TFigure::Mouth start_mouth(Face f);
TFigure::Body start_body(Face f);
TFigure::Eyes start_eyes(Face f);

// A face moves by EraseFigure, MoveFigure, DrawFigure, in this order.
void DrawFigure(toolkit::Canvas& c, const TFigure& f);
void EraseFigure(toolkit::Canvas& c, const TFigure& f);
void MoveFigure(TFigure& f);

// A crystal at a new random place, and the first of an attempt, which leaves the brush black.
void RespawnCrystal(toolkit::Canvas& c, TCrystal& crystal, TRandom& random);
void place_first_crystal(toolkit::Canvas& c, TCrystal& crystal, TRandom& random);

// The start-of-attempt wipe with the silver frame, which spares the block before the door.
void wipe_field(toolkit::Canvas& c);
// The end-of-attempt wipe, which spares the band of the burrow opening.
void ClearField(toolkit::Canvas& c);

// Crystal against a face's centre; inclusive on x, exclusive on y.
bool touches(const TCrystal& crystal, std::int32_t fx, std::int32_t fy);
// Hero against a pursuer's centre; inclusive on x, exclusive on y.
bool bumps(const TFigure& hero, std::int32_t ex, std::int32_t ey);

}  // namespace timbok
