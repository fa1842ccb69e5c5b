// The game's pictures, built into the program already decoded.
#pragma once

#include <cairo.h>

namespace timbok::assets {

// A reference to the named picture (for instance "door.png"), the caller's to destroy. Every load
// shares one surface over the program's read-only data: it is for reading and painting from,
// never for drawing into. A 1 x 1 white picture of the caller's own if there is none of that name.
cairo_surface_t* load_picture(const char* name);

// The resource path under which the PNG bundle (timbok_picture_bundle, for the yardsticks and the
// tests) keeps the same pictures; the same prefix as in assets/CMakeLists.txt.
inline constexpr const char* kResourcePrefix = "/org/timbok/pictures/";

}  // namespace timbok::assets
