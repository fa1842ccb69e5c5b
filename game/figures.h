// The faces and the crystal: start layouts, drawing on the field canvas, moves, wipes and the
// two proximity tests.
#pragma once

#include "game/random.h"
#include "game/state.h"
#include "toolkit/canvas.h"

namespace timbok {

// Start layouts of the three faces.
enum class Face { hero, foe1, foe2 };
TFigure::Mouth start_mouth(Face f);
TFigure::Body start_body(Face f);
void start_eyes(Face f, TFigure& figure);

void DrawFigure(toolkit::Canvas& c, const TFigure& f);
void EraseFigure(toolkit::Canvas& c, const TFigure& f);
void MoveFigure(TFigure& f);

void PlaceCrystal(TCrystal& crystal);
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
