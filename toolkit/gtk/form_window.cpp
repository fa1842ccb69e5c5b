// Widgets for the form's controls, the mirror from form to widgets, and the input feed.
#include "toolkit/gtk/form_window.h"

#include <gdk/gdkkeysyms.h>

#include <optional>

#include "toolkit/gtk/canvas_view.h"
#include "toolkit/gtk/web_pane.h"
#include "toolkit/gtk/x11_placement.h"
#include "toolkit/gtk/x11_uncover.h"
#include "toolkit/keys.h"

// Last: Xlib's macros (Expose, None, …) would clash with the C++ headers above.
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

namespace toolkit::gtk {
namespace {

constexpr const char* kCss = R"css(
window.timbok-form { background-color: #ffffff; }
window.timbok-form fixed { background-color: #ffffff; }
button.timbok-button, button.timbok-button:hover, button.timbok-button:active,
button.timbok-button:focus, button.timbok-button:disabled, button.timbok-button:backdrop { all: unset; }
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

// The role screen readers see. GTK takes it until the widget's accessible object is realized,
// which happens only once the window is shown.
void set_role(Gtk::Widget& w, GtkAccessibleRole role) {
  g_object_set(w.gobj(), "accessible-role", role, nullptr);
}

}  // namespace

int virtual_key(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return keys::left;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return keys::up;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return keys::right;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return keys::down;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return keys::enter;
    case GDK_KEY_space: case GDK_KEY_KP_Space: return keys::space;
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return keys::tab;
    case GDK_KEY_Escape: return keys::escape;
    case GDK_KEY_BackSpace: return keys::backspace;
    default: break;
  }
  // On the Cyrillic layout the letters on Q and W keep those keys' codes, as the platform's
  // virtual keys do: Ctrl+Q and Ctrl+W close the window there too.
  if (keyval == GDK_KEY_Cyrillic_shorti || keyval == GDK_KEY_Cyrillic_SHORTI) return keys::q;
  if (keyval == GDK_KEY_Cyrillic_tse || keyval == GDK_KEY_Cyrillic_TSE) return keys::w;
  guint32 ch = gdk_keyval_to_unicode(gdk_keyval_to_upper(keyval));
  if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) return static_cast<int>(ch);
  return 0;
}

struct FormWindow::Mirror {
  Control& control;
  Gtk::Widget* widget = nullptr;           // what sits on the Fixed
  std::unique_ptr<Gtk::Widget> owned;
  std::unique_ptr<Gtk::DrawingArea> face;  // a button's pixels, inside the GTK button
  Gtk::DrawingArea* area = nullptr;        // what shows the control's pixels
  CanvasView* canvas = nullptr;            // or, for a paint box, its canvas's tiles
  bool described = false;  // a description of the form's own was given (else the binding's stays)

  explicit Mirror(Control& c) : control(c) {}
};

// GTK's interactive inspector (Ctrl+Shift+I or D, wherever the desktop's settings allow it)
// shows the window's insides, edits its style and writes to the player's home: never in a game.
static void never_open_the_inspector(Gtk::Window& window) {
  g_signal_connect(window.gobj(), "enable-debugging", G_CALLBACK(+[](GtkWindow* w, gboolean, gpointer) -> gboolean {
                     g_signal_stop_emission_by_name(w, "enable-debugging");
                     return TRUE;
                   }),
                   nullptr);
}

FormWindow::FormWindow(Form& form, std::vector<std::string> module_dirs)
    : m_form(form), m_clock(form.clock(), [this] { mirror(); }) {
  add_css_class("timbok-form");
  // The window's size is its controls': never the user's. So there is no maximise (a maximised
  // window must take the size the desktop gives it); minimise and close are wherever the
  // desktop's button layout puts them (GTK's title bar on Wayland, the window manager's on X11).
  set_resizable(false);
  // The controls' container: a group, so readers hear its members and no toolkit class name.
  set_role(m_fixed, GTK_ACCESSIBLE_ROLE_GROUP);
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
      break;  // one engine per window; module_dirs is gone now
    }

  m_form.on_error = [this](const std::string& message) { show_error(message); };
  never_open_the_inspector(*this);

  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(sigc::mem_fun(*this, &FormWindow::on_key), false);
  add_controller(keys);
  property_is_active().signal_changed().connect(sigc::mem_fun(*this, &FormWindow::on_active_changed));
  // The form's window is the program: closing it ends the program at once, whatever the pane
  // shows or any dialog asks, and the form's clock stops with it.
  signal_close_request().connect(
      [this] {
        m_clock.stop();
        if (auto app = get_application()) app->quit();
        return false;
      },
      false);
  signal_map().connect([this] { sync(); });
  // Where the X server or a compositor keeps the window's pixels no Expose comes: what other
  // windows leave of ours is then worked out from their stacking instead.
  if (GdkDisplay* display = get_display()->gobj(); GDK_IS_X11_DISPLAY(display)) {
    m_xdisplay = GDK_DISPLAY(g_object_ref(display));
    m_xevent_handler = g_signal_connect(display, "xevent", G_CALLBACK(&FormWindow::on_xevent), this);
    m_x11_uncover = std::make_unique<X11Uncover>(*this, [this](std::vector<Rect> areas) { feed(Input::uncover(std::move(areas))); });
  }
  sync();
}

FormWindow::~FormWindow() {
  for (auto& m : m_mirrors)
    if (m->control.kind() == ControlKind::browser_pane) static_cast<BrowserPane&>(m->control).set_engine(nullptr);
  m_form.on_error = nullptr;
  m_recenter.disconnect();
  m_x11_uncover.reset();
  if (m_xdisplay) {
    g_signal_handler_disconnect(m_xdisplay, m_xevent_handler);
    g_object_unref(m_xdisplay);
  }
}

FormWindow::Mirror& FormWindow::add_mirror(Control& c) {
  auto m = std::make_unique<Mirror>(c);
  Mirror& mirror = *m;
  const Rect* field = (!c.windowed() && m_form.field() && &c != m_form.field()) ? &m_form.field()->bounds() : nullptr;
  switch (c.kind()) {
    case ControlKind::paint_box: {
      auto view = std::make_unique<CanvasView>(static_cast<PaintBox&>(c).canvas());
      set_role(*view, GTK_ACCESSIBLE_ROLE_IMG);
      gtk_accessible_update_property(GTK_ACCESSIBLE(view->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, c.accessible_description.c_str(), -1);
      mirror.canvas = view.get();
      mirror.owned = std::move(view);
      break;
    }
    case ControlKind::button: {
      // The GTK button only takes clicks and the focus: unstyled, it shows Button::paint alone.
      auto button = std::make_unique<Gtk::Button>();
      button->add_css_class("timbok-button");
      button->set_focus_on_click(false);
      mirror.face = std::make_unique<Gtk::DrawingArea>();
      mirror.face->set_draw_func([&c](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        paint_control(cr->cobj(), c, nullptr);
      });
      button->set_child(*mirror.face);
      // The button speaks for its face.
      gtk_accessible_update_state(GTK_ACCESSIBLE(mirror.face->gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
      button->signal_clicked().connect([this, &c] { feed(Input::click(c)); });
      mirror.area = mirror.face.get();
      mirror.owned = std::move(button);
      break;
    }
    case ControlKind::browser_pane: {
      auto box = std::make_unique<Gtk::Box>();
      box->add_css_class("timbok-pane");
      box->set_focusable(true);
      box->set_overflow(Gtk::Overflow::HIDDEN);
      set_role(*box, GTK_ACCESSIBLE_ROLE_DOCUMENT);
      auto click = Gtk::GestureClick::create();
      click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
      click->signal_pressed().connect([this, &c](int, double, double) { feed(Input::click(c)); });
      box->add_controller(click);
      mirror.owned = std::move(box);
      break;
    }
    default: {
      auto area = std::make_unique<Gtk::DrawingArea>();
      area->set_draw_func([&c, field](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
        paint_control(cr->cobj(), c, field);
      });
      // A message line can hold the focus: the arrow keys reach it from the other controls.
      area->set_focusable(c.windowed());
      area->set_can_target(false);
      if (c.kind() == ControlKind::label || c.kind() == ControlKind::static_text) set_role(*area, GTK_ACCESSIBLE_ROLE_LABEL);
      mirror.area = area.get();
      mirror.owned = std::move(area);
      break;
    }
  }
  mirror.widget = mirror.owned.get();
  m_fixed.put(*mirror.widget, c.bounds().x, c.bounds().y);
  m_mirror_of[&c] = &mirror;
  m_mirrors.push_back(std::move(m));
  return mirror;
}

void FormWindow::sync() {
  mirror();
  m_clock.rearm();
}

void FormWindow::mirror() {
  Control* focus = m_form.focus();
  // Release the focus before anything is hidden or disabled, or GTK would pass it on itself.
  if (!focus && get_focus()) unset_focus();
  for (const auto& [control, what] : m_form.take_changes()) {
    Mirror& m = *m_mirror_of.at(control);
    if (what & change::geometry) place(m);
    if (what & change::visibility) m.widget->set_visible(control->visible());
    if (what & change::state) m.widget->set_sensitive(control->enabled());
    if (what & (change::caption | change::address)) describe(m);
    if (what & (change::geometry | change::state | change::caption)) redraw(m);
  }
  // A button paints its own focus rectangle: the one that lost the focus and the one that took it.
  if (focus != m_shown_focus) {
    for (Control* c : {m_shown_focus, focus})
      if (c && c->kind() == ControlKind::button) redraw(*m_mirror_of.at(c));
    m_shown_focus = focus;
  }
  // The field's pixels are the canvas's, which any handler may have drawn on: its damage says where.
  if (Control* field = m_form.field()) redraw(*m_mirror_of.at(field));
  give_focus(focus);
}

void FormWindow::place(Mirror& m) {
  const Rect& b = m.control.bounds();
  m_fixed.move(*m.widget, b.x, b.y);
  m.widget->set_size_request(b.w, b.h);
  if (m.area) m.area->set_content_width(b.w), m.area->set_content_height(b.h);
}

void FormWindow::describe(Mirror& m) {
  auto* a = GTK_ACCESSIBLE(m.widget->gobj());
  const std::string name = m.control.spoken_name();
  gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
  const std::string description = m.control.spoken_description();
  if (!description.empty()) {
    gtk_accessible_update_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, description.c_str(), -1);
    m.described = true;
  } else if (m.described) {
    gtk_accessible_reset_property(a, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    m.described = false;
  }
}

void FormWindow::redraw(Mirror& m) {
  if (m.area) m.area->queue_draw();
  if (m.canvas) m.canvas->update();  // what the canvas says changed, and only that
}

void FormWindow::give_focus(Control* focus) {
  if (!focus) return;
  Gtk::Widget* w = focus->kind() == ControlKind::browser_pane && m_web_pane ? &m_web_pane->focus_widget()
                                                                               : m_mirror_of.at(focus)->widget;
  if (w && !w->has_focus()) w->grab_focus();
}

void FormWindow::feed(const Input& in) {
  m_clock.catch_up();
  m_form.input(in);
  if (on_input) on_input(in);
  sync();
}

namespace {

// A key press as the form's key rules read it. Only Ctrl counts as Ctrl: Shift and Caps Lock
// beside it do not matter, any other modifier makes it a plain key for the form.
Form::KeyStroke key_stroke(guint keyval, Gdk::ModifierType state) {
  const auto mods = state & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::LOCK_MASK | Gdk::ModifierType::CONTROL_MASK |
                             Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK | Gdk::ModifierType::HYPER_MASK |
                             Gdk::ModifierType::META_MASK);
  Form::KeyStroke press;
  press.code = virtual_key(keyval);
  press.shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK || keyval == GDK_KEY_ISO_Left_Tab;
  press.control = (mods & ~(Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::LOCK_MASK)) == Gdk::ModifierType::CONTROL_MASK;
  return press;
}

}  // namespace

bool FormWindow::on_key(guint keyval, guint, Gdk::ModifierType state) {
  const Form::KeyRoute route = m_form.route_key(key_stroke(keyval, state), m_web_pane && m_web_pane->loaded());
  switch (route.kind) {
    case Form::KeyRoute::Kind::close: close(); return true;
    case Form::KeyRoute::Kind::to_page: return false;  // GTK hands it on to the page
    case Form::KeyRoute::Kind::input: feed(route.input); return true;
    case Form::KeyRoute::Kind::nothing: return true;
  }
  return true;
}

int FormWindow::on_xevent(void*, void* xevent, void* data) {
  auto* self = static_cast<FormWindow*>(data);
  const auto* e = static_cast<const XEvent*>(xevent);
  if (!e || e->type != Expose) return FALSE;
  const unsigned long own = x11_id(*self);
  if (own == 0 || e->xexpose.window != own) return FALSE;
  // Device pixels to client units, rounded outwards.
  const XExposeEvent& x = e->xexpose;
  const int scale = std::max(1, self->get_surface()->get_scale_factor());
  const int l = x.x / scale, t = x.y / scale;
  const int r = (x.x + x.width + scale - 1) / scale, b = (x.y + x.height + scale - 1) / scale;
  self->m_exposed.push_back({l, t, r - l, b - t});
  if (x.count > 0) return FALSE;  // more of this burst follow
  self->feed(Input::uncover(std::exchange(self->m_exposed, {})));
  return FALSE;  // GDK still handles it: the widgets are drawn again there
}

void FormWindow::on_active_changed() {
  if (is_active()) feed(Input::activate());
}

void FormWindow::show_error(const std::string& message) {
  // Not modal: GTK drops a modal dialog's parent's close requests, and closing the window must
  // end the program at once whatever is up. Ctrl+Q and Ctrl+W in the dialog close the window too.
  m_dialog = std::make_unique<Gtk::MessageDialog>(*this, message, false, Gtk::MessageType::ERROR, Gtk::ButtonsType::OK, false);
  m_dialog->set_title(get_title());
  never_open_the_inspector(*m_dialog);
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        // The window's own key rules decide what closes it; the dialog takes the rest itself.
        if (m_form.route_key(key_stroke(keyval, state), false).kind != Form::KeyRoute::Kind::close) return false;
        close();
        return true;
      },
      false);
  m_dialog->add_controller(keys);
  // Over the window's middle, also when the handler that failed has just resized the window.
  m_dialog->signal_map().connect([this] { center_over(*m_dialog, *this); });
  if (auto surface = get_surface(); surface && !m_recenter)
    m_recenter = surface->signal_layout().connect([this](int, int) {
      if (m_dialog && m_dialog->get_visible()) center_over(*m_dialog, *this);
    });
  m_dialog->signal_response().connect([this](int) { m_dialog->hide(); });
  m_dialog->present();  // with the keyboard focus, as a modal one would have
}

}  // namespace toolkit::gtk
