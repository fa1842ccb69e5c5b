// The controls of a form: pictures, labels, static texts, the play field (a paint box), buttons
// and the browser pane. Each keeps its caption, visibility and enabling, reports every change to
// its form (which repaints the field and moves the focus), and paints itself; the headless
// repaints and the GTK binding both show a control through its `paint`.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"
#include "toolkit/refusal.h"
#include "toolkit/text.h"

namespace toolkit {

class Control;

// What about a control has changed since the window last showed it, as a set of these bits.
namespace change {
inline constexpr unsigned caption = 1;     // a text control's or a button's caption
inline constexpr unsigned geometry = 2;    // its box
inline constexpr unsigned visibility = 4;
inline constexpr unsigned state = 8;       // enabled or disabled
inline constexpr unsigned address = 16;    // the browser pane's address
inline constexpr unsigned all = 31;
}  // namespace change

// What a control tells its form (the Form): the areas its changes invalidate, a change of its
// box or visibility, that it can no longer hold the focus, that it has changed at all; and asks
// it: who holds the focus.
class ControlHost {
public:
  virtual void invalidate(const Rect& area) = 0;  // client coordinates
  virtual void control_geometry_changed(Control& c) = 0;
  virtual void control_hidden_or_disabled(Control& c) = 0;
  // The first change since the window last took the control's changes (Control::take_changes).
  virtual void control_changed(Control& c) = 0;
  // nullptr when the window itself holds the focus.
  virtual Control* focus() const = 0;

protected:
  virtual ~ControlHost() = default;
};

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

  // The words it shows: a text control's or a button's caption; empty for the others.
  virtual const std::string& caption() const;
  // What has changed since the last call (bits of `change`; all of them at first), cleared.
  unsigned take_changes() { return std::exchange(m_changes, 0u); }

  // What screen readers call the control (empty: its caption alone). A button's caption replaces
  // it; a text control's caption follows it ("золото: 0"), so a bare number says what it is.
  std::string accessible_name;
  // What screen readers add after the name: what the control shows or counts (empty: nothing).
  std::string accessible_description;

  // What screen readers are told of it now: its name (the caption after the name the form gave
  // it, so a bare number says what it is) and its description (what it shows or counts).
  virtual std::string spoken_name() const;
  virtual std::string spoken_description() const { return accessible_description; }

  // What a click on it runs: a button's handler; nothing for the others.
  virtual const std::function<void()>* click_handler() const { return nullptr; }

  // Paints the control with its top-left corner at the origin of `cr`.
  virtual void paint(cairo_t* cr) const;
  // Everything its paint depends on, as a key; two controls with the same key paint the same
  // pixels. Empty where that is not known (the default): such a control is always painted.
  virtual std::string look() const { return {}; }

protected:
  Control(ControlHost& form, std::string name, ControlKind kind, Rect bounds);
  void set_bounds(const Rect& r);
  void invalidate();
  void changed(unsigned what);
  ControlHost& m_form;

private:
  std::string m_name;
  ControlKind m_kind;
  Rect m_bounds;
  bool m_visible = true;
  bool m_enabled = true;
  int m_tab_order = -1;
  bool m_tab_stop = false;
  unsigned m_changes = change::all;  // nothing of it shown yet
};

// Labels and static texts: a caption that sizes the control, keeping its top-left corner.
class TextControl : public Control {
public:
  struct Style {
    Font font;
    Colour colour = colours::window_text;
    std::optional<Colour> background;  // none: transparent
  };
  const std::string& caption() const override { return m_caption; }
  // Writing the caption the control already has changes nothing.
  void set_caption(std::string_view caption);
  const Style& style() const { return m_style; }
  void paint(cairo_t* cr) const override;
  std::string look() const override;

protected:
  TextControl(ControlHost& form, std::string name, ControlKind kind, Point origin, Style style, std::string caption,
              int padding);

private:
  Rect fitted() const;
  Style m_style;
  std::string m_caption;
  int m_padding;
};

class Label : public TextControl {
public:
  Label(ControlHost& form, std::string name, Point origin, Style style, std::string caption = {})
      : TextControl(form, std::move(name), ControlKind::label, origin, std::move(style), std::move(caption), 0) {}
};

class StaticText : public TextControl {
public:
  StaticText(ControlHost& form, std::string name, Point origin, Style style, std::string caption = {})
      : TextControl(form, std::move(name), ControlKind::static_text, origin, std::move(style), std::move(caption), 2) {}
};

// A picture shown unscaled (cut to the box) or stretched to the box.
class Picture : public Control {
public:
  Picture(ControlHost& form, std::string name, Rect bounds, cairo_surface_t* image, bool stretch);
  ~Picture() override;
  void paint(cairo_t* cr) const override;

private:
  cairo_surface_t* m_image;
  bool m_stretch;
};

// The play field: a canvas that keeps no picture and paints nothing of its own.
class PaintBox : public Control {
public:
  PaintBox(ControlHost& form, std::string name, Rect bounds, Font font, Colour font_colour);
  // The texts it shows, or else the description the form gave it.
  std::string spoken_description() const override;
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
    cairo_surface_t* image = nullptr;  // read once: the button keeps keyed copies of its own
    Point offset;                      // picture's top-left corner relative to the button's
    Point offset_with_caption;         // the same while the button has a caption
  };
  Button(ControlHost& form, std::string name, Rect bounds, Glyph glyph);
  ~Button() override;
  const std::string& caption() const override { return m_caption; }
  void set_caption(std::string_view caption);
  Point glyph_offset() const { return m_caption.empty() ? m_offset : m_offset_with_caption; }
  // The whole button: face and border, the picture (its lower-left pixel's colour see-through,
  // greyed while disabled) cut to the face, and a dotted focus rectangle while it holds the focus.
  void paint(cairo_t* cr) const override;
  // The focus rectangle's inset from the button's edges.
  static constexpr int kFocusInset = 3;
  std::function<void()> on_click;
  // Called by its caption, where it has one.
  std::string spoken_name() const override;
  const std::function<void()>* click_handler() const override { return on_click ? &on_click : nullptr; }

private:
  std::string m_caption;
  Point m_offset, m_offset_with_caption;  // the glyph's, see Glyph
  cairo_surface_t* m_shown[2] = {nullptr, nullptr};  // the picture as painted: enabled, greyed
};

// What shows a web page inside the browser pane; why it may refuse is in refusal.h.
class BrowserEngine {
public:
  virtual ~BrowserEngine() = default;
  // Nothing when the engine takes the navigation, else why it refuses. `site` is the pane's site,
  // which the first navigation makes the view for.
  virtual Refusal navigate(const std::string& site, const std::string& address) = 0;
  // A navigation is likely soon: get ready for it, starting nothing that runs.
  virtual void prepare() {}
};

class BrowserPane : public Control {
public:
  BrowserPane(ControlHost& form, std::string name, Rect bounds);
  // Once it shows the site, it is called by the site's host; until then it says what it will show.
  std::string spoken_name() const override;
  std::string spoken_description() const override;
  void set_width(int w);
  void set_height(int h);
  // The site it shows: its front page and its host, given once by the window's layout.
  void set_site(std::string url, std::string host) { m_site_url = std::move(url), m_site_host = std::move(host); }
  const std::string& site_host() const { return m_site_host; }
  // Throws Error, in the words of `say_refusal`, when the engine refuses; without an engine the
  // address is only kept.
  void navigate(const std::string& address);
  std::function<std::string(const std::string& address, const Refusal& why)> say_refusal;
  // The player is about to be offered the site: the engine gets ready.
  void prepare() {
    if (m_engine) m_engine->prepare();
  }
  const std::string& address() const { return m_address; }
  void paint(cairo_t* cr) const override;  // an empty white page
  void set_engine(BrowserEngine* engine) { m_engine = engine; }
  // What screen readers add while the pane has no address yet, in place of accessible_description.
  std::string accessible_description_empty;

private:
  BrowserEngine* m_engine = nullptr;
  std::string m_site_url, m_site_host;
  std::string m_address;
};

}  // namespace toolkit
