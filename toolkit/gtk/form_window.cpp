// Widgets for the form's controls, the mirror from form to widgets, and the input feed.
#include "toolkit/gtk/form_window.h"

#include <gdk/gdkkeysyms.h>

#include "toolkit/gtk/web_pane.h"

namespace toolkit::gtk {
namespace {

constexpr const char* kCss = R"css(
window.timbok-form { background-color: #ffffff; }
window.timbok-form fixed { background-color: #ffffff; }
button.timbok-button {
  min-width: 0; min-height: 0; padding: 0; margin: 0;
  border-width: 1px; border-radius: 2px; box-shadow: none; outline-offset: -3px;
}
box.timbok-pane { background-color: #ffffff; }
)css";

void set_nearest_source(cairo_t* cr, cairo_surface_t* s, double x, double y) {
  cairo_set_source_surface(cr, s, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
}

// A control's own pixels, painted at one pixel per unit and scaled without blurring, so the
// field's copy of a control and the control itself always agree.
void paint_control(cairo_t* cr, const Control& c, const Rect* field) {
  const Rect& b = c.bounds();
  if (b.empty()) return;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.w, b.h);
  cairo_t* icr = cairo_create(img);
  c.paint(icr);
  cairo_destroy(icr);
  cairo_save(cr);
  if (field) {  // the part over the field comes from the field's own image
    Rect f = field->translated(-b.x, -b.y);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, b.w, b.h);
    cairo_rectangle(cr, f.x, f.y, f.w, f.h);
    cairo_clip(cr);
  }
  set_nearest_source(cr, img, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
}

// A button picture with the colour of its lower-left pixel made see-through, and its greyed twin.
std::pair<cairo_surface_t*, cairo_surface_t*> glyph_images(cairo_surface_t* src) {
  if (!src) return {nullptr, nullptr};
  cairo_surface_flush(src);
  const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  cairo_surface_t* out[2];
  const auto* sdata = cairo_image_surface_get_data(src);
  const int sstride = cairo_image_surface_get_stride(src);
  const std::uint32_t key = reinterpret_cast<const std::uint32_t*>(sdata + (h - 1) * sstride)[0] & 0xffffff;
  for (int k = 0; k < 2; ++k) {
    out[k] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    auto* ddata = cairo_image_surface_get_data(out[k]);
    const int dstride = cairo_image_surface_get_stride(out[k]);
    for (int y = 0; y < h; ++y) {
      const auto* s = reinterpret_cast<const std::uint32_t*>(sdata + y * sstride);
      auto* d = reinterpret_cast<std::uint32_t*>(ddata + y * dstride);
      for (int x = 0; x < w; ++x) {
        std::uint32_t p = s[x] & 0xffffff;
        if (p == key) {
          d[x] = 0;
        } else if (k == 0) {
          d[x] = 0xff000000u | p;
        } else {  // greyed: the picture's lightness in a pale grey
          unsigned lum = (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
          unsigned g = 128 + lum / 3;
          d[x] = 0xff000000u | (g << 16) | (g << 8) | g;
        }
      }
    }
    cairo_surface_mark_dirty(out[k]);
  }
  return {out[0], out[1]};
}

}  // namespace

int virtual_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return 37;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return 38;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return 39;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return 40;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return 13;
    case GDK_KEY_space: case GDK_KEY_KP_Space: return 32;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return 9;
    case GDK_KEY_Escape: return 27;
    case GDK_KEY_BackSpace: return 8;
    default: break;
  }
  guint32 ch = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return static_cast<int>(ch);
  return 0;
}

struct FormWindow::Mirror {
  Control& control;
  Gtk::Widget* widget = nullptr;           // what sits on the Fixed
  std::unique_ptr<Gtk::Widget> owned;
  std::unique_ptr<Gtk::DrawingArea> face;  // a button's picture
  Gtk::DrawingArea* area = nullptr;        // what shows the control's pixels
  Rect bounds{-1, -1, -1, -1};
  std::string caption;
  bool enabled = true;
  cairo_surface_t* glyph[2] = {nullptr, nullptr};

  explicit Mirror(Control& c) : control(c) {}
  ~Mirror() {
    for (auto* g : glyph)
      if (g) cairo_surface_destroy(g);
  }
};

FormWindow::FormWindow(Form& form, std::vector<std::string> module_dirs)
    : m_form(form), m_clock(form, [this] { sync(); }) {
  add_css_class("timbok-form");
  set_resizable(false);
  set_child(m_fixed);

  m_css = Gtk::CssProvider::create();
  m_css->load_from_data(kCss);
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), m_css,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // Windowed controls lie above the windowless ones; each group in creation order.
  for (bool windowed : {false, true})
    for (const auto& c : form.controls())
      if (c->windowed() == windowed) add_mirror(*c);

  for (auto& m : m_mirrors)
    if (m->control.kind() == ControlKind::browser_pane) {
      auto& box = static_cast<Gtk::Box&>(*m->widget);
      m_web_pane = std::make_unique<WebPane>(box, std::move(module_dirs));
      static_cast<BrowserPane&>(m->control).set_engine(m_web_pane.get());
    }

  m_form.on_error = [this](const std::string& message) { show_error(message); };

  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(sigc::mem_fun(*this, &FormWindow::on_key), false);
  add_controller(keys);
  property_is_active().signal_changed().connect(sigc::mem_fun(*this, &FormWindow::on_active_changed));
  signal_map().connect([this] { sync(); });
  sync();
}

FormWindow::~FormWindow() {
  for (auto& m : m_mirrors)
    if (m->control.kind() == ControlKind::browser_pane) static_cast<BrowserPane&>(m->control).set_engine(nullptr);
  m_form.on_error = nullptr;
}

FormWindow::Mirror& FormWindow::add_mirror(Control& c) {
  auto m = std::make_unique<Mirror>(c);
  Mirror& mirror = *m;
  const Rect* field = (!c.windowed() && m_form.field() && &c != m_form.field()) ? &m_form.field()->bounds() : nullptr;
  switch (c.kind()) {
    case ControlKind::paint_box: {
      auto area = std::make_unique<Gtk::DrawingArea>();
      auto& box = static_cast<PaintBox&>(c);
      area->set_draw_func([&box](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        set_nearest_source(cr->cobj(), box.canvas().surface(), 0, 0);
        cairo_paint(cr->cobj());
      });
      mirror.area = area.get();
      mirror.owned = std::move(area);
      break;
    }
    case ControlKind::button: {
      auto button = std::make_unique<Gtk::Button>();
      auto& b = static_cast<Button&>(c);
      button->add_css_class("timbok-button");
      button->set_focus_on_click(false);
      auto [normal, greyed] = glyph_images(b.glyph().image);
      mirror.glyph[0] = normal, mirror.glyph[1] = greyed;
      mirror.face = std::make_unique<Gtk::DrawingArea>();
      Gtk::Button* raw = button.get();
      mirror.face->set_draw_func([&mirror, &b, raw](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        cairo_surface_t* g = mirror.glyph[b.enabled() ? 0 : 1];
        if (!g) return;
        double bx = 0, by = 0;  // the face's origin within the button: the border
        mirror.face->translate_coordinates(*raw, 0, 0, bx, by);
        Point o = b.glyph_offset();
        set_nearest_source(cr->cobj(), g, o.x - bx, o.y - by);
        cairo_paint(cr->cobj());
      });
      button->set_child(*mirror.face);
      button->signal_clicked().connect([this, &c] { feed([this, &c] { m_form.click(c); }); });
      mirror.area = mirror.face.get();
      mirror.owned = std::move(button);
      break;
    }
    case ControlKind::browser_pane: {
      auto box = std::make_unique<Gtk::Box>();
      box->add_css_class("timbok-pane");
      box->set_focusable(true);
      box->set_overflow(Gtk::Overflow::HIDDEN);
      auto click = Gtk::GestureClick::create();
      click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
      click->signal_pressed().connect([this, &c](int, double, double) { feed([this, &c] { m_form.click(c); }); });
      box->add_controller(click);
      mirror.owned = std::move(box);
      break;
    }
    default: {
      auto area = std::make_unique<Gtk::DrawingArea>();
      area->set_draw_func([&c, field](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        paint_control(cr->cobj(), c, field);
      });
      area->set_focusable(c.windowed());  // a message line can hold the focus
      area->set_can_target(false);
      mirror.area = area.get();
      mirror.owned = std::move(area);
      break;
    }
  }
  mirror.widget = mirror.owned.get();
  m_fixed.put(*mirror.widget, c.bounds().x, c.bounds().y);
  m_mirrors.push_back(std::move(m));
  return mirror;
}

void FormWindow::sync() {
  Control* focus = m_form.focus();
  // Release the focus before anything is hidden or disabled, or GTK would pass it on itself.
  if (!focus && get_focus()) unset_focus();
  for (auto& m : m_mirrors) {
    Control& c = m->control;
    bool redraw = false;
    if (c.bounds() != m->bounds) {
      const Rect& b = c.bounds();
      m_fixed.move(*m->widget, b.x, b.y);
      m->widget->set_size_request(b.w, b.h);
      if (m->area && m->area != m->face.get()) m->area->set_content_width(b.w), m->area->set_content_height(b.h);
      m->bounds = b;
      redraw = true;
    }
    if (c.visible() != m->widget->get_visible()) m->widget->set_visible(c.visible());
    if (c.enabled() != m->enabled) {
      m->widget->set_sensitive(c.enabled());
      m->enabled = c.enabled();
      redraw = true;
    }
    if (auto* t = dynamic_cast<TextControl*>(&c); t && t->caption() != m->caption) m->caption = t->caption(), redraw = true;
    if (auto* b = dynamic_cast<Button*>(&c); b && b->caption() != m->caption) m->caption = b->caption(), redraw = true;
    if (c.kind() == ControlKind::paint_box) redraw = true;
    if (redraw && m->area) m->area->queue_draw();
  }
  if (focus) {
    Gtk::Widget* w = nullptr;
    if (focus->kind() == ControlKind::browser_pane && m_web_pane) {
      w = &m_web_pane->focus_widget();
    } else {
      for (auto& m : m_mirrors)
        if (&m->control == focus) w = m->widget;
    }
    if (w && !w->has_focus()) w->grab_focus();
  }
  m_clock.rearm();
}

void FormWindow::feed(const std::function<void()>& event) {
  m_clock.catch_up();
  event();
  sync();
}

bool FormWindow::on_key(guint keyval, guint, Gdk::ModifierType state) {
  const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
  const int code = virtual_key(keyval);
  if (code == 9) {
    feed([&] { m_form.tab(shift || keyval == GDK_KEY_ISO_Left_Tab); });
    return true;
  }
  // A page in the browser pane gets the keys the focus rules leave alone.
  Control* focus = m_form.focus();
  const bool arrow = code >= 37 && code <= 40;
  if (focus && focus->kind() == ControlKind::browser_pane && !arrow && m_web_pane && m_web_pane->loaded()) return false;
  if (code != 0) feed([&] { m_form.key(code); });
  return true;
}

void FormWindow::on_active_changed() {
  if (is_active()) feed([this] { m_form.activate(); });
}

void FormWindow::show_error(const std::string& message) {
  m_dialog = std::make_unique<Gtk::MessageDialog>(*this, message, false, Gtk::MessageType::ERROR, Gtk::ButtonsType::OK, true);
  m_dialog->set_title(get_title());
  m_dialog->signal_response().connect([this](int) { m_dialog->hide(); });
  m_dialog->show();
}

}  // namespace toolkit::gtk
