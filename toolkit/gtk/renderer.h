// Start-up choice of GTK's renderer for the game window.
#pragma once

namespace toolkit::gtk {

// The window is a few hundred pixels of pixel art, redrawn in small areas: GTK's GL renderer
// brings it nothing but its cost (on software GL several times the CPU while playing, a slower
// first frame and tens of megabytes more). This starts GTK on its cairo renderer
// (GSK_RENDERER=cairo) unless the user set GSK_RENDERER, to any value, even an empty one (which
// leaves GTK its own default), and then keeps GDK from opening GL at all (GDK_DISABLE=gl from
// GTK 4.16 on, GDK_DEBUG=gl-disable before it; unless the user set that variable). The web
// engine then draws its pages without GL too, as it would after failing to find it, but without
// trying and saying so on stderr (WEBKIT_DISABLE_DMABUF_RENDERER=1, unless set). Call before GTK starts, while the process has
// one thread.
// Returns whether it chose the renderer.
bool prefer_cairo_renderer();

}  // namespace toolkit::gtk
