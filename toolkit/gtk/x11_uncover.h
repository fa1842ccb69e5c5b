// X11: the parts of a window that other windows leave, worked out from the server's own
// stacking order and window shapes, for a window whose pixels the server keeps and which
// therefore gets no Expose when it is uncovered.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "toolkit/geometry.h"

namespace toolkit::gtk {

// Watches a toplevel on X11 while it is realized (does nothing elsewhere). After every change of
// the windows on the screen (mapped, unmapped, moved, resized, restacked) it works out what of
// the window shows: its rectangle, cut to the screen, less every viewable window above it in
// the stacking order, each by its bounding shape. What shows now and did not before, while the
// window stayed viewable, goes to `on_uncover` in client units; but only while the server keeps
// the window's pixels (Composite redirects it or an ancestor): otherwise the server sends Expose
// for the same areas itself. The window's own mapping (a restore) is left to Expose, which comes
// then in both cases.
class X11Uncover {
public:
  X11Uncover(Gtk::Window& window, std::function<void(std::vector<Rect>)> on_uncover);
  ~X11Uncover();
  X11Uncover(const X11Uncover&) = delete;
  X11Uncover& operator=(const X11Uncover&) = delete;

private:
  struct Impl;
  void start();

  Gtk::Window& m_window;
  std::function<void(std::vector<Rect>)> m_on_uncover;
  sigc::connection m_realize, m_unrealize, m_start;
  std::unique_ptr<Impl> m_impl;  // while the window is realized
};

}  // namespace toolkit::gtk
