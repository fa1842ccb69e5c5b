// The controls: what each keeps, how a change reaches the form's repaints and focus, and how
// each paints itself, for the field's repaints and for the GTK binding alike.
#include "toolkit/controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace toolkit {

// ---------------------------------------------------------------------------------------------
// Controls

Control::Control(ControlHost& form, std::string name, ControlKind kind, Rect bounds)
    : m_form(form), m_name(std::move(name)), m_kind(kind), m_bounds(bounds) {}

bool Control::windowed() const {
  return m_kind == ControlKind::static_text || m_kind == ControlKind::browser_pane || m_kind == ControlKind::button;
}

void Control::set_visible(bool v) {
  if (v == m_visible) return;
  m_visible = v;
  changed(change::visibility);
  m_form.invalidate(m_bounds);  // what lay under it, or what it now covers
  m_form.control_geometry_changed(*this);
  if (!v) m_form.control_hidden_or_disabled(*this);
}

void Control::set_enabled(bool e) {
  if (e == m_enabled) return;
  m_enabled = e;
  changed(change::state);
  if (!e) m_form.control_hidden_or_disabled(*this);
}

void Control::paint(cairo_t*) const {}

const std::string& Control::caption() const {
  static const std::string none;
  return none;
}

void Control::changed(unsigned what) {
  const bool first = m_changes == 0;
  m_changes |= what;
  if (first) m_form.control_changed(*this);
}

void Control::set_bounds(const Rect& r) {
  if (r == m_bounds) {
    // A windowless control repaints its box on the window; a windowed one repaints only itself.
    if (!windowed()) invalidate();
    return;
  }
  invalidate();
  m_bounds = r;
  changed(change::geometry);
  invalidate();
  m_form.control_geometry_changed(*this);
}

void Control::invalidate() {
  if (m_visible) m_form.invalidate(m_bounds);
}

TextControl::TextControl(ControlHost& form, std::string name, ControlKind kind, Point origin, Style style,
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
  changed(change::caption);
  set_bounds(fitted());
}

void TextControl::paint(cairo_t* cr) const {
  if (m_style.background) {
    set_source_colour(cr, *m_style.background);
    cairo_rectangle(cr, 0, 0, bounds().w, bounds().h);
    cairo_fill(cr);
  }
  draw_text(cr, m_style.font, m_caption, m_style.colour, m_padding, m_padding, Smoothing::grey);
}

std::string TextControl::look() const {
  const Font& f = m_style.font;
  const auto colour = [](Colour c) { return std::to_string(c.pixel()); };
  std::string key = f.family + '|' + std::to_string(f.px) + (f.bold ? "b" : "") + (f.italic ? "i" : "") + '|' +
                    colour(m_style.colour) + '|' + (m_style.background ? colour(*m_style.background) : "-") + '|' +
                    std::to_string(m_padding) + '|' + std::to_string(bounds().w) + 'x' + std::to_string(bounds().h) + '|';
  return key + m_caption;
}

Picture::Picture(ControlHost& form, std::string name, Rect bounds, cairo_surface_t* image, bool stretch)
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

PaintBox::PaintBox(ControlHost& form, std::string name, Rect bounds, Font font, Colour font_colour)
    : Control(form, std::move(name), ControlKind::paint_box, bounds), m_canvas(bounds.w, bounds.h),
      m_font(std::move(font)), m_font_colour(font_colour) {
  m_canvas.set_font(m_font, m_font_colour);
  // What it shows in words is what screen readers hear of it.
  m_canvas.on_texts_changed = [this] { changed(change::caption); };
}

// ---------------------------------------------------------------------------------------------
// Buttons

namespace {

// Today's look of the window's buttons: a 1-px border with softened corners around a face that
// fades to a darker flat strip at the bottom; a disabled one is flat and paler.
constexpr Colour kBorder{0xcd, 0xc7, 0xc2}, kBorderDisabled{0xd5, 0xd0, 0xcc};
constexpr Colour kFaceTop{0xfb, 0xfa, 0xfa}, kFaceBottom{0xf6, 0xf5, 0xf4}, kFaceDisabled{0xfa, 0xf9, 0xf8};
constexpr int kFaceFlatRows = 2;
// How much of the border colour covers a corner pixel, the corner itself first, then the two
// pixels beside it on the border, then the face pixel diagonally inside it.
constexpr double kCornerCover = 0.38, kBesideCornerCover = 0.98, kInsideCornerCover = 0.14;

void fill_rect(cairo_t* cr, int x, int y, int w, int h, Colour c, double alpha = 1.0) {
  if (w <= 0 || h <= 0) return;
  set_source_colour(cr, c, alpha);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Row `row` of a face `rows` high: from the top colour down to the bottom one, the last rows flat.
Colour face_row(int row, int rows) {
  const int span = rows - kFaceFlatRows;
  const double t = span > 0 ? std::clamp((span - (row + 0.5)) / span, 0.0, 1.0) : 0.0;
  auto mix = [t](std::uint8_t top, std::uint8_t bottom) {
    return static_cast<std::uint8_t>(std::lround(bottom + (top - bottom) * t));
  };
  return {mix(kFaceTop.r, kFaceBottom.r), mix(kFaceTop.g, kFaceBottom.g), mix(kFaceTop.b, kFaceBottom.b)};
}

// The picture with the colour of its lower-left pixel made see-through, or greyed: its lightness
// in a pale grey, as a disabled button shows it.
cairo_surface_t* keyed_glyph(cairo_surface_t* src, bool greyed) {
  cairo_surface_flush(src);
  const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (w <= 0 || h <= 0) return out;
  const unsigned char* sdata = cairo_image_surface_get_data(src);
  const int sstride = cairo_image_surface_get_stride(src);
  unsigned char* ddata = cairo_image_surface_get_data(out);
  const int dstride = cairo_image_surface_get_stride(out);
  const std::uint32_t key = reinterpret_cast<const std::uint32_t*>(sdata + std::ptrdiff_t{h - 1} * sstride)[0] & 0xffffff;
  for (int y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const std::uint32_t*>(sdata + std::ptrdiff_t{y} * sstride);
    auto* d = reinterpret_cast<std::uint32_t*>(ddata + std::ptrdiff_t{y} * dstride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t p = s[x] & 0xffffff;
      if (p == key) {
        d[x] = 0;
      } else if (!greyed) {
        d[x] = 0xff000000u | p;
      } else {
        const unsigned lum = (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
        const unsigned g = 128 + lum / 3;
        d[x] = 0xff000000u | (g << 16) | (g << 8) | g;
      }
    }
  }
  cairo_surface_mark_dirty(out);
  return out;
}

}  // namespace

Button::Button(ControlHost& form, std::string name, Rect bounds, Glyph glyph)
    : Control(form, std::move(name), ControlKind::button, bounds), m_offset(glyph.offset),
      m_offset_with_caption(glyph.offset_with_caption) {
  if (!glyph.image) return;
  m_shown[0] = keyed_glyph(glyph.image, false);
  m_shown[1] = keyed_glyph(glyph.image, true);
}

Button::~Button() {
  for (cairo_surface_t* s : m_shown)
    if (s) cairo_surface_destroy(s);
}

void Button::set_caption(std::string_view caption) {
  if (caption == m_caption) return;
  m_caption = caption;
  changed(change::caption);
  invalidate();
}

void Button::paint(cairo_t* cr) const {
  const int w = bounds().w, h = bounds().h;
  if (w < 4 || h < 4) return;
  const bool on = enabled();
  const Colour border = on ? kBorder : kBorderDisabled;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  for (int y = 1; y < h - 1; ++y) fill_rect(cr, 1, y, w - 2, 1, on ? face_row(y - 1, h - 2) : kFaceDisabled);
  fill_rect(cr, 2, 0, w - 4, 1, border);
  fill_rect(cr, 2, h - 1, w - 4, 1, border);
  fill_rect(cr, 0, 2, 1, h - 4, border);
  fill_rect(cr, w - 1, 2, 1, h - 4, border);
  for (auto [x, y, dx, dy] : {std::array{0, 0, 1, 1}, {w - 1, 0, -1, 1}, {0, h - 1, 1, -1}, {w - 1, h - 1, -1, -1}}) {
    fill_rect(cr, x, y, 1, 1, border, kCornerCover);
    fill_rect(cr, x + dx, y, 1, 1, border, kBesideCornerCover);
    fill_rect(cr, x, y + dy, 1, 1, border, kBesideCornerCover);
    fill_rect(cr, x + dx, y + dy, 1, 1, border, kInsideCornerCover);
  }

  if (cairo_surface_t* glyph = m_shown[on ? 0 : 1]) {
    cairo_save(cr);
    cairo_rectangle(cr, 1, 1, w - 2, h - 2);
    cairo_clip(cr);
    const Point o = glyph_offset();
    cairo_set_source_surface(cr, glyph, o.x, o.y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }

  // The classic dotted focus rectangle: every other pixel of a 1-px outline, over the picture.
  if (m_form.focus() == this) {
    const int l = kFocusInset, t = kFocusInset, r = w - 1 - kFocusInset, b = h - 1 - kFocusInset;
    if (l <= r && t <= b) {
      auto dot = [&](int x, int y) {
        if ((x + y) % 2 == 0) fill_rect(cr, x, y, 1, 1, colours::window_text);
      };
      for (int x = l; x <= r; ++x) dot(x, t), dot(x, b);
      for (int y = t + 1; y < b; ++y) dot(l, y), dot(r, y);
    }
  }
  cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------
// The browser pane

void BrowserPane::paint(cairo_t* cr) const {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
}

BrowserPane::BrowserPane(ControlHost& form, std::string name, Rect bounds)
    : Control(form, std::move(name), ControlKind::browser_pane, bounds) {}

void BrowserPane::set_width(int w) { set_bounds({bounds().x, bounds().y, w, bounds().h}); }
void BrowserPane::set_height(int h) { set_bounds({bounds().x, bounds().y, bounds().w, h}); }

void BrowserPane::navigate(const std::string& address) {
  if (m_engine)
    if (const Refusal why = m_engine->navigate(m_site_url, address))
      throw Error(say_refusal ? say_refusal(address, why) : "cannot open " + address);
  m_address = address;
  changed(change::address);
}

// ---------------------------------------------------------------------------------------------
// What screen readers are told

std::string Control::spoken_name() const {
  const std::string& shown = caption();
  if (shown.empty()) return accessible_name;
  return accessible_name.empty() ? shown : accessible_name + ": " + shown;
}

std::string Button::spoken_name() const { return caption().empty() ? accessible_name : caption(); }

std::string PaintBox::spoken_description() const {
  std::string said;
  for (const std::string& t : m_canvas.texts()) said += (said.empty() ? "" : " ") + t;
  return said.empty() ? accessible_description : said;
}

std::string BrowserPane::spoken_name() const {
  if (!caption().empty() || address().empty() || m_site_host.empty()) return Control::spoken_name();
  return accessible_name.empty() ? m_site_host : accessible_name + " " + m_site_host;
}

std::string BrowserPane::spoken_description() const {
  if (address().empty() && !accessible_description_empty.empty()) return accessible_description_empty;
  return accessible_description;
}

}  // namespace toolkit
