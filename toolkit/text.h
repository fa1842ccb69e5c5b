// Text measurement and drawing with Pango, the same for the headless canvas and the window,
// so that a label copied into the field matches the label beside it pixel for pixel.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>

#include "toolkit/geometry.h"

namespace toolkit {

struct Font {
  std::string family = "Liberation Sans";
  int px = 11;  // character height in pixels
  bool bold = false;
  bool italic = false;
  bool operator==(const Font&) const = default;
};

enum class Smoothing { none, grey };

// The extent of one line of text: its advance width and the font's line height.
Size measure_text(const Font& font, std::string_view text);

// Starts loading the system's fonts in the background, for the calling thread's text.
void start_loading_fonts();

// Whether the system has any font at all for Pango: without one its measurements are garbage.
// Waits for the fonts started loading.
bool any_font();

// Draws one line of text with its top-left corner at (x, y); no background.
void draw_text(cairo_t* cr, const Font& font, std::string_view text, Colour colour, int x, int y,
               Smoothing smoothing);

}  // namespace toolkit
