// The toolkit's rules: controls, focus, repaints and timers.
#include "toolkit/form.h"

#include <algorithm>

namespace toolkit {

// ---------------------------------------------------------------------------------------------
// Controls

Control::Control(Form& form, std::string name, ControlKind kind, Rect bounds)
    : m_form(form), m_name(std::move(name)), m_kind(kind), m_bounds(bounds) {}

bool Control::windowed() const {
  return m_kind == ControlKind::static_text || m_kind == ControlKind::browser_pane || m_kind == ControlKind::button;
}

void Control::set_visible(bool v) {
  if (v == m_visible) return;
  m_visible = v;
  m_form.invalidate(m_bounds);  // what lay under it, or what it now covers
  m_form.control_geometry_changed(*this);
  if (!v) m_form.control_hidden_or_disabled(*this);
}

void Control::set_enabled(bool e) {
  if (e == m_enabled) return;
  m_enabled = e;
  if (!e) m_form.control_hidden_or_disabled(*this);
}

void Control::paint(cairo_t*) const {}

void Control::set_bounds(const Rect& r) {
  if (r == m_bounds) {
    // A windowless control repaints its box on the window; a windowed one repaints only itself.
    if (!windowed()) invalidate();
    return;
  }
  invalidate();
  m_bounds = r;
  invalidate();
  m_form.control_geometry_changed(*this);
}

void Control::invalidate() {
  if (m_visible) m_form.invalidate(m_bounds);
}

TextControl::TextControl(Form& form, std::string name, ControlKind kind, Point origin, Style style,
                         std::string caption, int padding)
    : Control(form, std::move(name), kind, {origin.x, origin.y, 0, 0}),
      m_style(std::move(style)), m_caption(std::move(caption)), m_padding(padding) {
  set_bounds(fitted());
}

Rect TextControl::fitted() const {
  // An empty caption is sized as if it held one blank.
  Size s = measure_text(m_style.font, m_caption.empty() ? std::string_view(" ") : std::string_view(m_caption));
  return {bounds().x, bounds().y, s.w + 2 * m_padding, s.h + 2 * m_padding};
}

void TextControl::set_caption(std::string_view caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  set_bounds(fitted());
}

void TextControl::paint(cairo_t* cr) const {
  if (m_style.background) {
    const Colour& bg = *m_style.background;
    cairo_set_source_rgb(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0);
    cairo_rectangle(cr, 0, 0, bounds().w, bounds().h);
    cairo_fill(cr);
  }
  draw_text(cr, m_style.font, m_caption, m_style.colour, m_padding, m_padding, Smoothing::grey);
}

Picture::Picture(Form& form, std::string name, Rect bounds, cairo_surface_t* image, bool stretch)
    : Control(form, std::move(name), ControlKind::picture, bounds), m_image(cairo_surface_reference(image)),
      m_stretch(stretch) {}

Picture::~Picture() { cairo_surface_destroy(m_image); }

void Picture::paint(cairo_t* cr) const {
  if (!m_image) return;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, bounds().w, bounds().h);
  cairo_clip(cr);
  // Nearest neighbour keeps pixels crisp; a picture shrunk to a fraction of its size is
  // filtered instead, or it would lose whole rows and columns.
  cairo_filter_t filter = CAIRO_FILTER_NEAREST;
  if (m_stretch) {
    int iw = cairo_image_surface_get_width(m_image), ih = cairo_image_surface_get_height(m_image);
    if (iw > 0 && ih > 0) cairo_scale(cr, static_cast<double>(bounds().w) / iw, static_cast<double>(bounds().h) / ih);
    if (bounds().w * 2 <= iw || bounds().h * 2 <= ih) filter = CAIRO_FILTER_GOOD;
  }
  cairo_set_source_surface(cr, m_image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_paint(cr);
  cairo_restore(cr);
}

PaintBox::PaintBox(Form& form, std::string name, Rect bounds, Font font, Colour font_colour)
    : Control(form, std::move(name), ControlKind::paint_box, bounds), m_canvas(bounds.w, bounds.h),
      m_font(std::move(font)), m_font_colour(font_colour) {
  m_canvas.set_font(m_font, m_font_colour);
}

Button::Button(Form& form, std::string name, Rect bounds, Glyph glyph)
    : Control(form, std::move(name), ControlKind::button, bounds), m_glyph(glyph) {
  if (m_glyph.image) cairo_surface_reference(m_glyph.image);
}

Button::~Button() {
  if (m_glyph.image) cairo_surface_destroy(m_glyph.image);
}

void Button::set_caption(std::string_view caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  invalidate();
}

void Button::paint(cairo_t* cr) const {
  cairo_set_source_rgb(cr, 0.83, 0.82, 0.78);  // the button face
  cairo_paint(cr);
  if (!m_glyph.image) return;
  Point o = glyph_offset();
  cairo_set_source_surface(cr, m_glyph.image, o.x, o.y);
  cairo_paint(cr);
}

void BrowserPane::paint(cairo_t* cr) const {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
}

BrowserPane::BrowserPane(Form& form, std::string name, Rect bounds)
    : Control(form, std::move(name), ControlKind::browser_pane, bounds) {}

void BrowserPane::set_width(int w) { set_bounds({bounds().x, bounds().y, w, bounds().h}); }
void BrowserPane::set_height(int h) { set_bounds({bounds().x, bounds().y, bounds().w, h}); }

void BrowserPane::navigate(const std::string& address) {
  if (m_engine && !m_engine->navigate(address)) throw Error("Не удалось открыть " + address);
  m_address = address;
}

// ---------------------------------------------------------------------------------------------
// Timers

Timer::Timer(Form& form, std::string name, std::uint32_t interval)
    : m_form(form), m_name(std::move(name)), m_interval(interval) {}

void Timer::set_enabled(bool e) {
  if (e == m_enabled) return;
  m_enabled = e;
  if (e) m_due = m_form.now() + m_interval;
}

void Timer::set_interval(std::uint32_t ms) {
  if (ms == m_interval) return;
  m_interval = ms;
  if (m_enabled) m_due = m_form.now() + ms;
}

Timer& Form::add_timer(std::string name, std::uint32_t interval) {
  m_timers.push_back(std::make_unique<Timer>(*this, std::move(name), interval));
  return *m_timers.back();
}

Timer* Form::next_timer() const {
  Timer* best = nullptr;
  for (const auto& t : m_timers)  // ties go to the earlier timer
    if (t->running() && (!best || t->m_due < best->m_due)) best = t.get();
  return best;
}

std::optional<std::uint64_t> Form::next_due() const {
  if (Timer* t = next_timer()) return t->m_due;
  return std::nullopt;
}

void Form::fire(Timer& t) {
  m_now = t.m_due;
  t.m_due += t.m_interval;
  if (t.on_timer) dispatch(t.on_timer);
}

void Form::advance_to(std::uint64_t target) {
  while (Timer* t = next_timer()) {
    if (t->m_due > target) break;
    fire(*t);
  }
  m_now = std::max(m_now, target);
}

bool Form::run_until(Timer& timer) {
  while (timer.running()) {
    Timer* t = next_timer();
    fire(*t);
    if (t == &timer) return true;
  }
  return false;
}

std::uint64_t Form::catch_up(std::uint64_t t) {
  std::uint64_t skipped = 0;
  m_now = std::max(m_now, t);
  // Each timer overdue now fires once; its next tick stays on its own grid.
  std::vector<Timer*> due;
  for (const auto& timer : m_timers)
    if (timer->running() && timer->m_due <= m_now) due.push_back(timer.get());
  std::stable_sort(due.begin(), due.end(), [](Timer* a, Timer* b) { return a->m_due < b->m_due; });
  for (Timer* timer : due) {
    if (!timer->running() || timer->m_due > m_now) continue;  // changed by an earlier handler
    std::uint64_t behind = (m_now - timer->m_due) / timer->m_interval;
    skipped += behind;
    timer->m_due += (behind + 1) * timer->m_interval;
    if (timer->on_timer) dispatch(timer->on_timer);
  }
  return skipped;
}

// ---------------------------------------------------------------------------------------------
// Layout and repaints

Control* Form::find(std::string_view name) const {
  for (const auto& c : m_controls)
    if (c->name() == name) return c.get();
  return nullptr;
}

Size Form::client_size() const {
  Size s;
  for (const auto& c : m_controls)
    if (c->visible()) s.w = std::max(s.w, c->bounds().right()), s.h = std::max(s.h, c->bounds().bottom());
  return s;
}

void Form::invalidate(const Rect& area) {
  if (!m_field) return;
  Rect r = area.intersect(m_field->bounds());
  if (r.empty()) return;
  r = r.translated(-m_field->bounds().x, -m_field->bounds().y);
  // A label's old and new boxes often meet the field in the same place: repaint that once.
  for (const Rect& p : m_pending)
    if (p.unite(r) == p) return;
  m_pending.push_back(r);
}

void Form::control_geometry_changed(Control& c) {
  if (!m_field || !c.windowed()) return;
  std::vector<Rect> covered;
  const Rect& fb = m_field->bounds();
  for (const auto& w : m_controls)
    if (w->windowed() && w->visible()) covered.push_back(w->bounds().translated(-fb.x, -fb.y));
  m_field->canvas().set_covered(covered);
}

void Form::flush() {
  if (!m_field || m_pending.empty()) return;
  Canvas& canvas = m_field->canvas();
  const Rect& fb = m_field->bounds();
  for (const Rect& area : m_pending) {
    // The window's white background, then the windowless controls over it in creation order.
    canvas.fill(area, colours::white);
    for (const auto& c : m_controls) {
      if (c->windowed() || !c->visible() || c.get() == m_field) continue;
      Rect box = c->bounds().translated(-fb.x, -fb.y);
      Rect part = box.intersect(area);
      if (part.empty()) continue;
      cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, box.w, box.h);
      cairo_t* cr = cairo_create(img);
      cairo_set_source_rgb(cr, 1, 1, 1);  // what a transparent control shows through
      cairo_paint(cr);
      c->paint(cr);
      cairo_destroy(cr);
      canvas.copy_from(img, {box.x, box.y}, part);
      cairo_surface_destroy(img);
    }
  }
  m_pending.clear();
  canvas.set_brush(colours::white);
  canvas.set_font(m_field->font(), m_field->font_colour());
}

void Form::paint_field_view(cairo_t* cr) const {
  if (!m_field) return;
  const Rect& fb = m_field->bounds();
  cairo_save(cr);
  cairo_set_source_surface(cr, m_field->canvas().surface(), 0, 0);
  cairo_paint(cr);
  for (const auto& c : m_controls) {
    if (!c->windowed() || !c->visible() || c->bounds().intersect(fb).empty()) continue;
    cairo_save(cr);
    cairo_translate(cr, c->bounds().x - fb.x, c->bounds().y - fb.y);
    cairo_rectangle(cr, 0, 0, c->bounds().w, c->bounds().h);
    cairo_clip(cr);
    c->paint(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

void Form::dispatch(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Error& e) {
    if (on_error) on_error(e.what());
  }
  flush();
}

// ---------------------------------------------------------------------------------------------
// Keyboard focus

void Form::control_hidden_or_disabled(Control& c) {
  if (m_focus == &c) m_focus = nullptr;
}

std::vector<Control*> Form::focus_order() const {
  std::vector<Control*> order;
  for (const auto& c : m_controls)
    if (c->windowed()) order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(), [](Control* a, Control* b) { return a->tab_order() < b->tab_order(); });
  return order;
}

void Form::move_focus(int direction, bool tab_stops_only) {
  std::vector<Control*> order = focus_order();
  const int n = static_cast<int>(order.size());
  if (n == 0) return;
  auto it = std::find(order.begin(), order.end(), m_focus);
  // From the window itself, forwards starts at the first control and backwards at the last.
  int start = it == order.end() ? (direction > 0 ? -1 : n) : static_cast<int>(it - order.begin());
  for (int step = 1; step <= n; ++step) {
    int i = ((start + direction * step) % n + n) % n;
    Control* c = order[static_cast<std::size_t>(i)];
    if (c == m_focus) break;
    if (c->can_focus() && (!tab_stops_only || c->tab_stop())) {
      m_focus = c;
      return;
    }
  }
}

void Form::click(Control& c) {
  if (!c.visible() || !c.enabled()) return;
  if (c.can_focus()) m_focus = &c;
  if (auto* b = dynamic_cast<Button*>(&c); b && b->on_click) dispatch(b->on_click);
}

void Form::key(int code) {
  constexpr int kTab = 9, kEnter = 13, kSpace = 32, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
  if (code == kTab) return tab(false);
  if (!m_focus) {
    if (on_key_down) dispatch([&] { on_key_down(code); });
    return;
  }
  switch (code) {
    case kLeft:
    case kUp:
      return move_focus(-1, false);
    case kRight:
    case kDown:
      return move_focus(+1, false);
    case kEnter:
    case kSpace:
      if (m_focus->kind() == ControlKind::button) click(*m_focus);
      return;
    default:
      return;
  }
}

void Form::tab(bool backwards) { move_focus(backwards ? -1 : +1, true); }

void Form::activate() {
  if (!m_focus) move_focus(+1, true);
}

}  // namespace toolkit
