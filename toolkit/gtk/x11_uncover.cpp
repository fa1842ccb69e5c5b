// What other windows uncover of ours on X11, from the stacking order and shapes the server has.
#include "toolkit/gtk/x11_uncover.h"

#include <cairo.h>
#include <glib-unix.h>

#include <algorithm>
#include <string>

#include "toolkit/gtk/x11_placement.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the C++ headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "toolkit/gtk/x11_gdk.h"

namespace toolkit::gtk {
namespace {

struct RegionDeleter {
  void operator()(cairo_region_t* r) const { cairo_region_destroy(r); }
};
using Region = std::unique_ptr<cairo_region_t, RegionDeleter>;

Region rect_region(int x, int y, int w, int h) {
  const cairo_rectangle_int_t r{x, y, w, h};
  return Region(cairo_region_create_rectangle(&r));
}

template <typename T>
struct XFreeDeleter {
  void operator()(T* p) const {
    if (p) XFree(p);
  }
};

// Device pixels to client units, rounded outwards.
Rect device_to_client(const Rect& d, int scale) {
  const int l = d.x / scale, t = d.y / scale;
  const int r = (d.x + d.w + scale - 1) / scale, b = (d.y + d.h + scale - 1) / scale;
  return {l, t, r - l, b - t};
}

}  // namespace

struct X11Uncover::Impl {
  GdkDisplay* gdk = nullptr;
  Display* dpy = nullptr;    // GDK's connection: every query, under GDK's error traps
  Display* watch = nullptr;  // our own: the root's substructure events only
  Window window = 0, root = 0;
  int screen = 0;
  bool shape = false;  // the server has the Shape extension
  guint source = 0;
  Region shown;  // what showed after the last change, window pixels; none while not viewable
  int window_scale = 1;  // device pixels per client unit
  unsigned long xevent_handler = 0;
  std::function<void(std::vector<Rect>)> on_uncover;

  ~Impl() {
    if (xevent_handler) g_signal_handler_disconnect(gdk, xevent_handler);
    if (source) g_source_remove(source);
    if (watch) XCloseDisplay(watch);
  }

  static gboolean on_xevent(GdkDisplay*, const XEvent* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (e->type) {
      case ConfigureNotify: case MapNotify: case UnmapNotify: case ReparentNotify:
        if (e->xany.window == self->window) self->update();
        break;
      default: break;
    }
    return FALSE;  // GDK handles it as ever
  }

  static gboolean on_watch(gint, GIOCondition, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    bool changed = false;
    while (XPending(self->watch) > 0) {
      XEvent e;
      XNextEvent(self->watch, &e);
      changed = true;
    }
    if (changed) self->update();
    return G_SOURCE_CONTINUE;
  }

  // Whether the server keeps our pixels: a compositing manager redirects every window, and
  // Composite itself redirects a window whose visual differs from its parent's when one of the
  // two is its extra 32-bit visual (GTK's, on a screen of another depth).
  bool pixels_kept() {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "Composite", &opcode, &event, &error)) return false;
    const std::string cm = "_NET_WM_CM_S" + std::to_string(screen);
    if (XGetSelectionOwner(dpy, XInternAtom(dpy, cm.c_str(), False)) != 0) return true;
    const int screen_depth = DefaultDepth(dpy, screen);
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a)) return false;
    for (Window w = window;;) {
      Window r = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy, w, &r, &parent, &kids, &n)) return false;
      std::unique_ptr<Window, XFreeDeleter<Window>> free_kids(kids);
      XWindowAttributes p;
      if (!XGetWindowAttributes(dpy, parent, &p)) return false;
      const bool alternate = (a.depth == 32 || p.depth == 32) && screen_depth != 32;
      if (XVisualIDFromVisual(a.visual) != XVisualIDFromVisual(p.visual) && alternate) return true;
      if (parent == root) return false;
      w = parent;
      a = p;
    }
  }

  // What of our window shows now, in its own pixels; none when it is not viewable.
  Region showing() {
    XWindowAttributes own;
    if (!XGetWindowAttributes(dpy, window, &own) || own.map_state != IsViewable) return nullptr;
    int ax = 0, ay = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, root, 0, 0, &ax, &ay, &child);
    Region shows = rect_region(0, 0, own.width, own.height);
    const Region screen_area = rect_region(-ax, -ay, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
    cairo_region_intersect(shows.get(), screen_area.get());

    // Our top-level ancestor (the window manager's frame, or ours), then what lies above it.
    Window top = window;
    for (;;) {
      Window r = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy, top, &r, &parent, &kids, &n)) return nullptr;
      if (kids) XFree(kids);
      if (parent == root) break;
      top = parent;
    }
    Window r = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, root, &r, &parent, &kids, &n)) return nullptr;
    std::unique_ptr<Window, XFreeDeleter<Window>> free_kids(kids);
    bool above = false;
    for (unsigned i = 0; i < n; ++i) {  // bottom to top
      if (kids[i] == top) {
        above = true;
        continue;
      }
      if (!above) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
      // The window with its border, or its bounding shape where it has one (relative to its
      // origin inside the border). The server's rectangles for an unshaped window are a border
      // short on the right and at the bottom, so those are not asked for.
      const int ox = a.x + a.border_width - ax, oy = a.y + a.border_width - ay;
      Bool bounding_shaped = False, clip_shaped = False;
      int bx = 0, by = 0, cx = 0, cy = 0;
      unsigned bw = 0, bh = 0, cw = 0, ch = 0;
      if (shape) XShapeQueryExtents(dpy, kids[i], &bounding_shaped, &bx, &by, &bw, &bh, &clip_shaped, &cx, &cy, &cw, &ch);
      if (!bounding_shaped) {
        const cairo_rectangle_int_t cut{ox - a.border_width, oy - a.border_width, a.width + 2 * a.border_width,
                                        a.height + 2 * a.border_width};
        cairo_region_subtract_rectangle(shows.get(), &cut);
        continue;
      }
      int count = 0, ordering = 0;
      std::unique_ptr<XRectangle, XFreeDeleter<XRectangle>> rects(
          XShapeGetRectangles(dpy, kids[i], ShapeBounding, &count, &ordering));
      for (int k = 0; k < count; ++k) {
        const XRectangle& part = rects.get()[k];
        const cairo_rectangle_int_t cut{ox + part.x, oy + part.y, part.width, part.height};
        cairo_region_subtract_rectangle(shows.get(), &cut);
      }
    }
    return shows;
  }

  void update() {
    x11::error_trap_push(gdk);
    Region now = showing();
    const bool kept = now && shown && pixels_kept();
    // A window gone between two queries: what shows is not known, and the next event tells.
    if (x11::error_trap_pop(gdk) != 0) return;
    if (kept) {
      Region uncovered(cairo_region_copy(now.get()));
      cairo_region_subtract(uncovered.get(), shown.get());
      std::vector<Rect> areas;
      for (int i = 0, n = cairo_region_num_rectangles(uncovered.get()); i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(uncovered.get(), i, &r);
        areas.push_back(device_to_client({r.x, r.y, r.width, r.height}, std::max(1, window_scale)));
      }
      if (!areas.empty()) on_uncover(std::move(areas));
    }
    shown = std::move(now);
  }
};

X11Uncover::X11Uncover(Gtk::Window& window, std::function<void(std::vector<Rect>)> on_uncover)
    : m_window(window), m_on_uncover(std::move(on_uncover)) {
  if (!GDK_IS_X11_DISPLAY(window.get_display()->gobj())) return;
  // The watch starts once the first frame is drawn (GTK paints at a higher priority than idle):
  // its connection and the stacking it reads are nothing the first frame needs.
  auto start_soon = [this] {
    m_start.disconnect();
    m_start = Glib::signal_idle().connect([this] { start(); return false; }, Glib::PRIORITY_DEFAULT_IDLE);
  };
  m_realize = window.signal_realize().connect(start_soon);
  m_unrealize = window.signal_unrealize().connect([this] { m_start.disconnect(), m_impl.reset(); });
  if (window.get_realized()) start_soon();
}

X11Uncover::~X11Uncover() {
  m_start.disconnect();
  m_realize.disconnect();
  m_unrealize.disconnect();
}

void X11Uncover::start() {
  GdkDisplay* display = m_window.get_display()->gobj();
  const unsigned long id = x11_id(m_window);
  if (id == 0) return;
  auto impl = std::make_unique<Impl>();
  impl->gdk = display;
  impl->dpy = x11::xdisplay(display);
  impl->window = id;
  impl->window_scale = m_window.get_surface()->get_scale_factor();
  impl->screen = DefaultScreen(impl->dpy);
  impl->root = RootWindow(impl->dpy, impl->screen);
  int shape_event = 0, shape_error = 0;
  impl->shape = XShapeQueryExtension(impl->dpy, &shape_event, &shape_error);
  impl->on_uncover = m_on_uncover;
  impl->watch = XOpenDisplay(DisplayString(impl->dpy));
  if (!impl->watch) return;
  // Several clients may select SubstructureNotify on the root: the window manager keeps its
  // own. Nothing else is asked of this connection, so it never sees an error.
  XSelectInput(impl->watch, DefaultRootWindow(impl->watch), SubstructureNotifyMask);
  XFlush(impl->watch);
  impl->source = g_unix_fd_add(ConnectionNumber(impl->watch), G_IO_IN, &Impl::on_watch, impl.get());
  // Our own window's moves, mapping and reparenting come on GDK's connection.
  impl->xevent_handler = g_signal_connect(display, "xevent", G_CALLBACK(&Impl::on_xevent), impl.get());
  impl->update();
  m_impl = std::move(impl);
}

}  // namespace toolkit::gtk
