// Our small window toolkit: a form with its controls and timers, with the behaviour the game
// relies on (captions, visibility, enabling, keyboard focus, field repaints, timer rules).
//
// It runs headless under a virtual clock; the desktop window binds it to GTK and feeds it real
// time and input, so both run this code for every rule.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"
#include "toolkit/text.h"

namespace toolkit {

class Form;

// A failure of the toolkit itself; a handler that meets one stops there and the form reports it.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class ControlKind { picture, label, paint_box, static_text, browser_pane, button };

class Control {
public:
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& name() const { return m_name; }
  ControlKind kind() const { return m_kind; }
  // Windowed controls lie above the windowless ones and can hold the keyboard focus.
  bool windowed() const;
  const Rect& bounds() const { return m_bounds; }

  bool visible() const { return m_visible; }
  void set_visible(bool v);
  bool enabled() const { return m_enabled; }
  void set_enabled(bool e);

  int tab_order() const { return m_tab_order; }
  bool tab_stop() const { return m_tab_stop; }
  void set_tab(int order, bool stop) { m_tab_order = order, m_tab_stop = stop; }
  bool can_focus() const { return windowed() && m_visible && m_enabled; }

  // Paints the control with its top-left corner at the origin of `cr`.
  virtual void paint(cairo_t* cr) const;

protected:
  Control(Form& form, std::string name, ControlKind kind, Rect bounds);
  void set_bounds(const Rect& r);
  void invalidate();
  Form& m_form;

private:
  std::string m_name;
  ControlKind m_kind;
  Rect m_bounds;
  bool m_visible = true;
  bool m_enabled = true;
  int m_tab_order = -1;
  bool m_tab_stop = false;
};

// Labels and static texts: a caption that sizes the control, keeping its top-left corner.
class TextControl : public Control {
public:
  struct Style {
    Font font;
    Colour colour = colours::window_text;
    std::optional<Colour> background;  // none: transparent
  };
  const std::string& caption() const { return m_caption; }
  // Writing the caption the control already has changes nothing.
  void set_caption(std::string_view caption);
  const Style& style() const { return m_style; }
  int padding() const { return m_padding; }
  void paint(cairo_t* cr) const override;

protected:
  TextControl(Form& form, std::string name, ControlKind kind, Point origin, Style style, std::string caption,
              int padding);

private:
  Rect fitted() const;
  Style m_style;
  std::string m_caption;
  int m_padding;
};

class Label : public TextControl {
public:
  Label(Form& form, std::string name, Point origin, Style style, std::string caption = {})
      : TextControl(form, std::move(name), ControlKind::label, origin, std::move(style), std::move(caption), 0) {}
};

class StaticText : public TextControl {
public:
  StaticText(Form& form, std::string name, Point origin, Style style, std::string caption = {})
      : TextControl(form, std::move(name), ControlKind::static_text, origin, std::move(style), std::move(caption), 2) {}
};

// A picture shown unscaled (cut to the box) or stretched to the box.
class Picture : public Control {
public:
  Picture(Form& form, std::string name, Rect bounds, cairo_surface_t* image, bool stretch);
  ~Picture() override;
  void paint(cairo_t* cr) const override;

private:
  cairo_surface_t* m_image;
  bool m_stretch;
};

// The play field: a canvas that keeps no picture and paints nothing of its own.
class PaintBox : public Control {
public:
  PaintBox(Form& form, std::string name, Rect bounds, Font font, Colour font_colour);
  Canvas& canvas() { return m_canvas; }
  const Canvas& canvas() const { return m_canvas; }
  const Font& font() const { return m_font; }
  Colour font_colour() const { return m_font_colour; }

private:
  Canvas m_canvas;
  Font m_font;
  Colour m_font_colour;
};

// A button with a picture; its caption is kept but laid out where it is never seen.
class Button : public Control {
public:
  struct Glyph {
    cairo_surface_t* image = nullptr;  // owned
    Point offset;                      // picture's top-left corner relative to the button's
    Point offset_with_caption;         // the same while the button has a caption
  };
  Button(Form& form, std::string name, Rect bounds, Glyph glyph);
  ~Button() override;
  const std::string& caption() const { return m_caption; }
  void set_caption(std::string_view caption);
  const Glyph& glyph() const { return m_glyph; }
  Point glyph_offset() const { return m_caption.empty() ? m_glyph.offset : m_glyph.offset_with_caption; }
  void paint(cairo_t* cr) const override;
  std::function<void()> on_click;

private:
  std::string m_caption;
  Glyph m_glyph;
};

// What shows a web page inside the browser pane.
class BrowserEngine {
public:
  virtual ~BrowserEngine() = default;
  // False when the engine refuses the navigation.
  virtual bool navigate(const std::string& address) = 0;
};

class BrowserPane : public Control {
public:
  BrowserPane(Form& form, std::string name, Rect bounds);
  void set_width(int w);
  void set_height(int h);
  // Throws Error when the engine refuses; without an engine the address is only kept.
  void navigate(const std::string& address);
  const std::string& address() const { return m_address; }
  void paint(cairo_t* cr) const override;  // an empty white page
  void set_engine(BrowserEngine* engine) { m_engine = engine; }

private:
  BrowserEngine* m_engine = nullptr;
  std::string m_address;
};

// A timer: an unsigned interval in milliseconds and an enabled flag. It fires every interval
// from the moment its countdown last started, while enabled and its interval is not 0.
class Timer {
public:
  Timer(Form& form, std::string name, std::uint32_t interval);
  const std::string& name() const { return m_name; }
  std::uint32_t interval() const { return m_interval; }
  bool enabled() const { return m_enabled; }
  // Switching on, or a different interval while enabled, starts a fresh countdown now.
  void set_enabled(bool e);
  void set_interval(std::uint32_t ms);
  bool running() const { return m_enabled && m_interval != 0; }
  std::function<void()> on_timer;

private:
  friend class Form;
  Form& m_form;
  std::string m_name;
  std::uint32_t m_interval;
  bool m_enabled = false;
  std::uint64_t m_due = 0;
};

class Form {
public:
  Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Controls are created in creation order, which is also the painting order.
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto control = std::unique_ptr<T>(new T(*this, std::forward<Args>(args)...));
    T& ref = *control;
    m_controls.push_back(std::move(control));
    if constexpr (std::is_same_v<T, PaintBox>) m_field = &ref;
    control_geometry_changed(ref);
    return ref;
  }
  Timer& add_timer(std::string name, std::uint32_t interval);

  const std::vector<std::unique_ptr<Control>>& controls() const { return m_controls; }
  const std::vector<std::unique_ptr<Timer>>& timers() const { return m_timers; }
  Control* find(std::string_view name) const;
  // The client area: the bounding box of the visible controls.
  Size client_size() const;

  // --- Keyboard focus; nullptr means the window itself holds it.
  Control* focus() const { return m_focus; }
  std::function<void(int key)> on_key_down;

  // --- Input. Each runs its handler to the end and then carries out the repaints it caused.
  void click(Control& c);             // a mouse click
  void key(int code);                 // a key press by virtual-key code, through the focus rules
  void tab(bool backwards);           // Tab / Shift+Tab
  void activate();                    // the window becomes the active window
  void dispatch(const std::function<void()>& handler);
  std::function<void(const std::string& message)> on_error;

  // --- Time.
  std::uint64_t now() const { return m_now; }
  // Fires every tick due at or before `t`, each at its due instant, in time order.
  void advance_to(std::uint64_t t);
  // Fires ticks in time order until `timer` has fired once; false if it is not running at the
  // start or stops running before it fires.
  bool run_until(Timer& timer);
  // For a real clock: fires each overdue timer once at `t`, keeping its rhythm and skipping the
  // ticks it missed; returns how many were skipped.
  std::uint64_t catch_up(std::uint64_t t);
  std::optional<std::uint64_t> next_due() const;

  // --- Field repaints.
  PaintBox* field() const { return m_field; }
  void invalidate(const Rect& area);  // client coordinates
  void flush();                       // carries out the pending repaints of the field
  // The field as it shows on the screen: the canvas with the windowed controls over it.
  void paint_field_view(cairo_t* cr) const;

  // Called by the controls.
  void control_geometry_changed(Control& c);
  void control_hidden_or_disabled(Control& c);

private:
  Timer* next_timer() const;
  void fire(Timer& t);
  std::vector<Control*> focus_order() const;
  void move_focus(int direction, bool tab_stops_only);

  std::vector<std::unique_ptr<Control>> m_controls;
  std::vector<std::unique_ptr<Timer>> m_timers;
  PaintBox* m_field = nullptr;
  Control* m_focus = nullptr;
  std::uint64_t m_now = 0;
  std::vector<Rect> m_pending;  // field coordinates
};

}  // namespace toolkit
