// When the X server goes away under the game, GDK ends it with status 1 and not a word; a
// player's log should say why.
#pragma once

#include <gdk/gdk.h>

#include <string>

namespace toolkit::gtk {

// On an X11 display, replaces GDK's handler of a lost connection with one that writes
// "PROGRAM: `words`" on stderr before it ends the program with status 1. Elsewhere nothing. Call
// once the display is open.
void say_when_the_display_is_lost(GdkDisplay* display, const std::string& words);

}  // namespace toolkit::gtk
