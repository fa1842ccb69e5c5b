// The game's pictures, built into the program as a resource bundle.
#pragma once

#include <cairo.h>

namespace timbok::assets {

// A new surface with the named picture's pixels (for instance "door.png"), the caller's to
// destroy and its alone: drawing into it changes no other load. A 1 x 1 white picture if the
// bundle has none of that name.
cairo_surface_t* load_picture(const char* name);

// The resource path under which the bundle keeps the pictures; the same prefix as in
// assets/CMakeLists.txt.
inline constexpr const char* kResourcePrefix = "/org/timbok/pictures/";

}  // namespace timbok::assets
