// The form: a window's controls in creation order, its timers, and the rules the game relies on
// between them: who holds the keyboard focus and which key moves it, how input and ticks reach
// the handlers (`dispatch`), and the field repaints each handler's changes cause.
//
// It runs headless under its virtual clock; the desktop window binds it to GTK and feeds it real
// time and input, so both run this code for every rule.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "toolkit/controls.h"
#include "toolkit/geometry.h"
#include "toolkit/input.h"
#include "toolkit/text.h"
#include "toolkit/timers.h"

namespace toolkit {

class Form : public ControlHost {
public:
  Form() = default;
  ~Form() override = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Controls are created in creation order, which is also the painting order. A form has one
  // field: a second paint box is a fault in the layout and throws std::logic_error (not Error,
  // which a handler may meet and the form reports), leaving the form as it was.
  template <class T, class... Args>
  T& add(Args&&... args) {
    constexpr bool field = std::is_base_of_v<PaintBox, T>;
    if constexpr (field)
      if (m_field) throw std::logic_error("a form has one paint box; it has " + m_field->name());
    auto control = std::unique_ptr<T>(new T(*this, std::forward<Args>(args)...));
    T& ref = *control;
    m_controls.push_back(std::move(control));
    m_changed.push_back(&ref);  // nothing of it shown yet
    if constexpr (field) {
      m_field = &ref;
      update_covered();  // windowed controls made before the field cover it too
    } else {
      control_geometry_changed(ref);
    }
    return ref;
  }

  const std::vector<std::unique_ptr<Control>>& controls() const { return m_controls; }
  Control* find(std::string_view name) const;
  // The client area: the bounding box of the visible controls.
  Size client_size() const;

  // --- Keyboard focus; nullptr means the window itself holds it.
  Control* focus() const override { return m_focus; }
  std::function<void(int key)> on_key_down;

  // --- Keys. Where a key press goes is decided here alone, for the window and the driver both.
  // A press as the desktop gives it: the virtual-key code, and the modifiers that matter.
  struct KeyStroke {
    int code = 0;
    bool shift = false;
    bool control = false;  // Ctrl with nothing but Shift or Caps Lock beside it
  };
  struct KeyRoute {
    enum class Kind { input, to_page, close, nothing };
    Kind kind = Kind::nothing;
    Input input;  // for Kind::input: what the form then takes through `input`
  };
  // Ctrl+Q and Ctrl+W close the window, whatever holds the focus; Tab and Shift+Tab move the
  // focus; while the browser pane holds the focus and shows a page (`page_shown`), every other key
  // but the arrows is the page's; any other key with a code goes through the focus rules (`key`).
  KeyRoute route_key(const KeyStroke& press, bool page_shown) const;

  // --- Input. Each runs its handler to the end and then carries out the repaints it caused.
  void click(Control& c);             // a mouse click
  void key(int code);                 // a key press by virtual-key code (not Tab), through the focus rules
  void tab(bool backwards);           // Tab / Shift+Tab
  void activate();                    // the window becomes the active window
  void input(const Input& in);        // any of these, or an uncover
  void dispatch(const std::function<void()>& handler);
  std::function<void(const std::string& message)> on_error;

  // --- Time: the form's timers run on its own virtual clock, each tick through `dispatch`.
  VirtualClock& clock() { return m_clock; }
  const VirtualClock& clock() const { return m_clock; }

  // --- Field repaints.
  PaintBox* field() const { return m_field; }
  void invalidate(const Rect& area) override;  // client coordinates
  void flush();                       // carries out the pending repaints of the field
  // The window uncovered in `areas` (client coordinates): repaints what of the field shows
  // there, as after a message line is hidden. Where visible windowed controls cover the field
  // nothing changes, and if nothing of the field shows, not even the brush. Not a handler.
  void uncover(std::span<const Rect> areas);
  void uncover(const Rect& area) { uncover(std::span<const Rect>(&area, 1)); }
  void uncover();  // the whole window
  // The field as it shows on the screen: the canvas with the windowed controls over it.
  void paint_field_view(cairo_t* cr) const;

  // The repaints keep the labels' pixels by look for the whole process (on by default); off,
  // every label is painted afresh, the reference the kept pixels are tested against.
  static void set_look_cache(bool on);

  // Called by the controls.
  void control_geometry_changed(Control& c) override;
  void control_hidden_or_disabled(Control& c) override;
  void control_changed(Control& c) override { m_changed.push_back(&c); }

  // --- For the window that shows the form: each control changed since the last call, in the
  // order of their first change, with what changed about it (bits of toolkit::change).
  struct Changed {
    Control* control;
    unsigned what;
  };
  std::vector<Changed> take_changes();

private:
  // A windowless control's pixels over the window's white, as the repaints copy them; the
  // caller releases the surface.
  static cairo_surface_t* over_white(const Control& c);
  // The field's covered areas from the visible windowed controls.
  void update_covered();
  std::vector<Control*> focus_order() const;
  void move_focus(int direction, bool tab_stops_only);

  VirtualClock m_clock{[this](const std::function<void()>& handler) { dispatch(handler); }};
  std::vector<std::unique_ptr<Control>> m_controls;
  PaintBox* m_field = nullptr;
  Control* m_focus = nullptr;
  std::vector<Rect> m_pending;  // field coordinates
  std::vector<Control*> m_changed;  // each once: a control is listed again only after its changes are taken
};

}  // namespace toolkit
