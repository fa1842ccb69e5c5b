// The form's rules: repaints of the field, the keyboard focus and how input reaches the handlers.
#include "toolkit/form.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "toolkit/keys.h"

namespace toolkit {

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
  if (c.windowed()) update_covered();
}

void Form::update_covered() {
  if (!m_field) return;
  std::vector<Rect> covered;
  const Rect& fb = m_field->bounds();
  for (const auto& w : m_controls)
    if (w->windowed() && w->visible()) covered.push_back(w->bounds().translated(-fb.x, -fb.y));
  m_field->canvas().set_covered(covered);
}

namespace {

// A control's pixels over the window's white, as the field's repaints copy them.
cairo_surface_t* paint_over_white(const Control& c) {
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, c.bounds().w, c.bounds().h);
  cairo_t* cr = cairo_create(img);
  cairo_set_source_rgb(cr, 1, 1, 1);  // what a transparent control shows through
  cairo_paint(cr);
  c.paint(cr);
  cairo_destroy(cr);
  return img;
}

// The labels over the field go back to the same texts again and again (the clock every minute,
// the counters every attempt, every new window of the driver and the fuzzer), and shaping text
// costs more than all the rest of a repaint: their pixels are kept by look, for the process.
class LookCache {
public:
  ~LookCache() { clear(); }
  bool on = true;
  cairo_surface_t* get(const Control& c) {
    std::string key = on ? c.look() : std::string();
    if (key.empty()) return paint_over_white(c);
    auto at = m_images.find(key);
    if (at == m_images.end()) {
      if (m_images.size() >= kMost) clear();  // a long game of ever new texts: start again
      at = m_images.emplace(std::move(key), paint_over_white(c)).first;
    }
    return cairo_surface_reference(at->second);
  }

private:
  static constexpr std::size_t kMost = 512;
  void clear() {
    for (auto& [key, img] : m_images) cairo_surface_destroy(img);
    m_images.clear();
  }
  std::unordered_map<std::string, cairo_surface_t*> m_images;
};

LookCache& look_cache() {
  static LookCache cache;
  return cache;
}

}  // namespace

cairo_surface_t* Form::over_white(const Control& c) { return look_cache().get(c); }

void Form::set_look_cache(bool on) { look_cache().on = on; }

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
      cairo_surface_t* img = over_white(*c);
      canvas.copy_from(img, {box.x, box.y}, part);
      cairo_surface_destroy(img);
    }
  }
  m_pending.clear();
  canvas.set_brush(colours::white);
  canvas.set_font(m_field->font(), m_field->font_colour());
}

void Form::uncover(std::span<const Rect> areas) {
  if (!m_field) return;
  // Only what shows of the field is repainted: windowed controls over it paint themselves.
  std::vector<Rect> parts;
  for (const Rect& a : areas)
    if (Rect r = a.intersect(m_field->bounds()); !r.empty()) parts.push_back(r);
  for (const auto& c : m_controls) {
    if (!c->windowed() || !c->visible()) continue;
    std::vector<Rect> left;
    for (const Rect& p : parts) {
      const Rect hole = p.intersect(c->bounds());
      if (hole.empty()) {
        left.push_back(p);
        continue;
      }
      // Up to four bands around the hole: above, below, then left and right of it.
      const Rect bands[] = {{p.x, p.y, p.w, hole.y - p.y},
                            {p.x, hole.bottom(), p.w, p.bottom() - hole.bottom()},
                            {p.x, hole.y, hole.x - p.x, hole.h},
                            {hole.right(), hole.y, p.right() - hole.right(), hole.h}};
      for (const Rect& b : bands)
        if (!b.empty()) left.push_back(b);
    }
    parts = std::move(left);
  }
  if (parts.empty()) return;
  for (const Rect& p : parts) invalidate(p);
  flush();
}

void Form::uncover() {
  const Size s = client_size();
  uncover(Rect{0, 0, s.w, s.h});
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
  if (const auto* handler = c.click_handler()) dispatch(*handler);
}

void Form::key(int code) {
  // Tab never comes here: route_key makes it Input::tab, which moves the focus.
  if (!m_focus) {
    if (on_key_down) dispatch([&] { on_key_down(code); });
    return;
  }
  switch (code) {
    case keys::left:
    case keys::up:
      return move_focus(-1, false);
    case keys::right:
    case keys::down:
      return move_focus(+1, false);
    case keys::enter:
    case keys::space:
      if (m_focus->kind() == ControlKind::button) click(*m_focus);
      return;
    default:
      return;
  }
}

void Form::tab(bool backwards) { move_focus(backwards ? -1 : +1, true); }

Form::KeyRoute Form::route_key(const KeyStroke& press, bool page_shown) const {
  using Kind = KeyRoute::Kind;
  if (press.control && (press.code == keys::q || press.code == keys::w)) return {Kind::close, {}};
  if (press.code == keys::tab) return {Kind::input, Input::tab(press.shift)};
  const bool arrow = press.code == keys::left || press.code == keys::up || press.code == keys::right || press.code == keys::down;
  if (m_focus && m_focus->kind() == ControlKind::browser_pane && page_shown && !arrow) return {Kind::to_page, {}};
  if (press.code == 0) return {Kind::nothing, {}};
  return {Kind::input, Input::key(press.code)};
}

void Form::activate() {
  if (!m_focus) move_focus(+1, true);
}

std::vector<Form::Changed> Form::take_changes() {
  std::vector<Changed> out;
  out.reserve(m_changed.size());
  for (Control* c : m_changed)
    if (const unsigned what = c->take_changes()) out.push_back({c, what});
  m_changed.clear();
  return out;
}

void Form::input(const Input& in) {
  switch (in.kind) {
    case Input::Kind::click:
      if (in.control) click(*in.control);
      return;
    case Input::Kind::key: return key(in.code);
    case Input::Kind::tab: return tab(false);
    case Input::Kind::backtab: return tab(true);
    case Input::Kind::activate: return activate();
    case Input::Kind::uncover: return uncover(in.areas);
  }
}

}  // namespace toolkit
