// The GTK binding of a toolkit form: one widget per control on a Gtk::Fixed, mirrored from the
// form after every event. All rules stay in the form; this layer feeds it real time, real input
// and shows its pixels.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/form.h"
#include "toolkit/real_clock.h"

namespace toolkit::gtk {

class WebPane;
class X11Uncover;

// Maps a GDK key to the virtual-key code the form expects (toolkit/keys.h; letters and digits as
// their capitals); 0 for keys without one.
int virtual_key(guint keyval);

class FormWindow : public Gtk::Window {
public:
  // `module_dirs`: absolute folders searched, in order, for the browser pane's web engine module.
  FormWindow(Form& form, std::vector<std::string> module_dirs);
  ~FormWindow() override;

  // Makes the widgets match the form (geometry, visibility, enabling, focus, pixels) and re-arms
  // the clock for the form's next tick.
  void sync();
  RealClock& clock() { return m_clock; }
  // Told of every input just after the form has carried it out (a recording listens).
  std::function<void(const Input&)> on_input;
  WebPane* web_pane() const { return m_web_pane.get(); }

private:
  struct Mirror;
  Mirror& add_mirror(Control& c);
  // sync without the clock: what runs after the clock's own ticks, which re-arms itself. Shows
  // what the form says has changed, each in its step below, then the focus.
  void mirror();
  void place(Mirror& m);     // the widget's place and size: the control's box
  void describe(Mirror& m);  // what screen readers call it: its caption or the pane's site
  void redraw(Mirror& m);    // its pixels painted again
  void give_focus(Control* focus);
  void show_error(const std::string& message);
  bool on_key(guint keyval, guint keycode, Gdk::ModifierType state);
  void on_active_changed();
  // Runs an input at the current time, then mirrors the result.
  void feed(const Input& in);
  // X11: Expose on our toplevel, i.e. part of the window uncovered; one repaint per burst.
  static int on_xevent(void* display, void* xevent, void* self);

  Form& m_form;
  Gtk::Fixed m_fixed;
  std::vector<std::unique_ptr<Mirror>> m_mirrors;
  std::unordered_map<const Control*, Mirror*> m_mirror_of;
  Control* m_shown_focus = nullptr;  // whose focus rectangle the widgets show
  std::unique_ptr<WebPane> m_web_pane;
  RealClock m_clock;
  Glib::RefPtr<Gtk::CssProvider> m_css;
  std::unique_ptr<Gtk::MessageDialog> m_dialog;
  sigc::connection m_recenter;
  std::vector<Rect> m_exposed;  // the burst so far, client coordinates
  GdkDisplay* m_xdisplay = nullptr;  // X11 only: where the Expose hook is connected
  unsigned long m_xevent_handler = 0;
  std::unique_ptr<X11Uncover> m_x11_uncover;  // X11: uncovers the server sends no Expose for
};

}  // namespace toolkit::gtk
