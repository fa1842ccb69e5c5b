// Draws every picture and icon of the game with cairo; this program is the editable source of the
// artwork. Usage: draw_pictures OUTPUT_DIR [ICON_DIR ICON_NAME]: the game's pictures as PNG files
// into OUTPUT_DIR and, given ICON_DIR, the desktop icons named ICON_NAME into it in an icon
// theme's layout (PNG at 16 to 256 px, a scalable and a symbolic SVG).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

void rgb(cairo_t* cr, int r, int g, int b, double a = 1.0) { cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a); }

// Brings a picture down to at most `limit` colours (alpha included). Its colours start as
// clusters of one; the two whose merging adds the least squared error over their pixels (Ward's
// rule) become one, at their pixel-weighted mean, until `limit` are left. Distances are taken on
// premultiplied channels, so an almost transparent edge pixel counts as little as it shows. A
// small picture has a few hundred colours, mostly its anti-aliased edges and gradients, so the
// plain pairwise search is quick and the merges fall where the eye does not see them.
void quantise(cairo_surface_t* s, std::size_t limit) {
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const std::ptrdiff_t stride = cairo_image_surface_get_stride(s);
  auto pixel = [&](int x, int y) -> std::uint32_t& { return reinterpret_cast<std::uint32_t*>(data + y * stride)[x]; };

  std::map<std::uint32_t, double> counts;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) counts[pixel(x, y)] += 1;
  if (counts.size() <= limit) return;

  struct Cluster {
    double mean[4];  // a, r, g, b
    double n;
    std::vector<std::uint32_t> colours;
  };
  std::vector<Cluster> clusters;
  clusters.reserve(counts.size());
  for (const auto& [colour, n] : counts)
    clusters.push_back({{double(colour >> 24), double(colour >> 16 & 255), double(colour >> 8 & 255), double(colour & 255)}, n, {colour}});
  auto cost = [](const Cluster& a, const Cluster& b) {
    double d = 0;
    for (int k = 0; k < 4; ++k) d += (a.mean[k] - b.mean[k]) * (a.mean[k] - b.mean[k]);
    return a.n * b.n / (a.n + b.n) * d;
  };
  while (clusters.size() > limit) {
    std::size_t bi = 0, bj = 1;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < clusters.size(); ++i)
      for (std::size_t j = i + 1; j < clusters.size(); ++j)
        if (const double c = cost(clusters[i], clusters[j]); c < best) best = c, bi = i, bj = j;
    Cluster& a = clusters[bi];
    Cluster& b = clusters[bj];
    for (int k = 0; k < 4; ++k) a.mean[k] = (a.mean[k] * a.n + b.mean[k] * b.n) / (a.n + b.n);
    a.n += b.n;
    a.colours.insert(a.colours.end(), b.colours.begin(), b.colours.end());
    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(bj));
  }

  std::map<std::uint32_t, std::uint32_t> replacement;
  for (const Cluster& c : clusters) {
    const auto alpha = static_cast<std::uint32_t>(std::lround(c.mean[0]));
    std::uint32_t colour = alpha << 24;
    for (int k = 1; k < 4; ++k)  // premultiplied: no channel above alpha
      colour |= std::min(static_cast<std::uint32_t>(std::lround(c.mean[k])), alpha) << (8 * (3 - k));
    for (std::uint32_t original : c.colours) replacement[original] = colour;
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixel(x, y) = replacement[pixel(x, y)];
  cairo_surface_mark_dirty(s);
}

// `max_colours`: 0 keeps every colour the drawing makes.
bool save(const std::string& dir, const char* name, int w, int h, bool alpha,
          const std::function<void(cairo_t*)>& draw, std::size_t max_colours = 0) {
  cairo_surface_t* s = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  if (!alpha) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  draw(cr);
  cairo_destroy(cr);
  if (max_colours > 0) quantise(s, max_colours);
  std::string path = dir + "/" + name;
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

// A small deterministic noise source for pebbles and grass.
struct Noise {
  unsigned state;
  double next() {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xffff) / 65535.0;
  }
};

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(cr);
}

void soil(cairo_t* cr, double x, double y, double w, double h, unsigned seed) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.55, 0.38, 0.22);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.36, 0.23, 0.12);
  cairo_set_source(cr, p);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  Noise n{seed};
  int pebbles = static_cast<int>(w * h / 60);
  for (int i = 0; i < pebbles; ++i) {
    double px = x + n.next() * w, py = y + n.next() * h, r = 0.8 + n.next() * 2.2;
    double shade = 0.45 + n.next() * 0.35;
    cairo_set_source_rgb(cr, shade, shade * 0.9, shade * 0.8);
    ellipse_path(cr, px, py, r * 1.3, r);
    cairo_fill(cr);
  }
}

void grass(cairo_t* cr, double x, double y, double w, double blade, unsigned seed) {
  Noise n{seed};
  cairo_set_line_width(cr, 1.2);
  for (double gx = x; gx < x + w; gx += 1.7) {
    double hgt = blade * (0.5 + n.next() * 0.7), lean = (n.next() - 0.5) * 4;
    cairo_set_source_rgb(cr, 0.15 + n.next() * 0.15, 0.55 + n.next() * 0.2, 0.12);
    cairo_move_to(cr, gx, y);
    cairo_curve_to(cr, gx, y - hgt * 0.5, gx + lean * 0.5, y - hgt * 0.8, gx + lean, y - hgt);
    cairo_stroke(cr);
  }
}

void crystal(cairo_t* cr, double x, double y, double s) {
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + s * 0.3, y + s * 0.3);
  cairo_line_to(cr, x, y + s);
  cairo_line_to(cr, x - s * 0.3, y + s * 0.3);
  cairo_close_path(cr);
  rgb(cr, 60, 200, 230);
  cairo_fill_preserve(cr);
  rgb(cr, 0, 90, 120);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
}

// The burrow door: a rounded wooden door set in a dark frame of earth.
void door(cairo_t* cr) {
  const double w = 39, h = 44;
  rgb(cr, 70, 45, 25);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  // Arch-topped opening.
  auto arch = [&](double inset) {
    cairo_new_path(cr);
    cairo_move_to(cr, inset, h);
    cairo_line_to(cr, inset, 18);
    cairo_arc(cr, w / 2, 18, w / 2 - inset, kPi, 2 * kPi);
    cairo_line_to(cr, w - inset, h);
    cairo_close_path(cr);
  };
  arch(3);
  rgb(cr, 40, 25, 12);
  cairo_fill(cr);
  arch(5);
  cairo_save(cr);
  cairo_clip(cr);
  for (int i = 0; i < 5; ++i) {  // planks
    double px = 5 + i * 5.8;
    cairo_pattern_t* p = cairo_pattern_create_linear(px, 0, px + 5.8, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.62, 0.40, 0.20);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.74, 0.50, 0.27);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.55, 0.35, 0.17);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, px, 0, 5.8, h);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 60, 35, 15);
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, px + 0.4, 0);
    cairo_line_to(cr, px + 0.4, h);
    cairo_stroke(cr);
  }
  rgb(cr, 45, 40, 38);  // iron bands
  cairo_rectangle(cr, 0, 16, w, 2.5);
  cairo_rectangle(cr, 0, 34, w, 2.5);
  cairo_fill(cr);
  rgb(cr, 150, 150, 150);
  for (double bx : {8.0, 19.5, 31.0})
    for (double by : {17.25, 35.25}) ellipse_path(cr, bx, by, 0.9, 0.9), cairo_fill(cr);
  cairo_restore(cr);
  // Ring handle.
  rgb(cr, 200, 160, 40);
  cairo_set_line_width(cr, 1.5);
  ellipse_path(cr, 10, 27, 2.6, 2.6);
  cairo_stroke(cr);
  // Stone threshold.
  rgb(cr, 120, 115, 105);
  cairo_rectangle(cr, 1, h - 3, w - 2, 3);
  cairo_fill(cr);
}

// The right-hand strip: a column of earth under a strip of sky, with roots and crystals.
void right_strip(cairo_t* cr) {
  const double w = 41, h = 353;
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 40);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.55, 0.80, 0.98);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.85, 0.94, 1.0);
  cairo_set_source(cr, sky);
  cairo_rectangle(cr, 0, 0, w, 40);
  cairo_fill(cr);
  cairo_pattern_destroy(sky);
  rgb(cr, 255, 220, 60);  // sun
  ellipse_path(cr, 28, 14, 7, 7);
  cairo_fill(cr);
  soil(cr, 0, 40, w, h - 40, 7u);
  rgb(cr, 60, 140, 40);
  cairo_rectangle(cr, 0, 38, w, 4);
  cairo_fill(cr);
  grass(cr, 0, 40, w, 7, 11u);
  // Roots.
  rgb(cr, 110, 75, 40);
  cairo_set_line_width(cr, 1.4);
  cairo_move_to(cr, 12, 42);
  cairo_curve_to(cr, 8, 70, 22, 90, 14, 120);
  cairo_move_to(cr, 30, 42);
  cairo_curve_to(cr, 34, 60, 26, 80, 33, 100);
  cairo_stroke(cr);
  crystal(cr, 10, 250, 12);
  crystal(cr, 30, 290, 10);
  crystal(cr, 18, 318, 13);
  // A slightly darker rim on the field side.
  rgb(cr, 50, 30, 15, 0.6);
  cairo_rectangle(cr, 0, 0, 1.5, h);
  cairo_fill(cr);
}

// A heap of gold coins on light sand.
void coins(cairo_t* cr) {
  cairo_pattern_t* sand = cairo_pattern_create_radial(64, 70, 10, 64, 64, 100);
  cairo_pattern_add_color_stop_rgb(sand, 0, 0.99, 0.95, 0.82);
  cairo_pattern_add_color_stop_rgb(sand, 1, 0.90, 0.80, 0.58);
  cairo_set_source(cr, sand);
  cairo_paint(cr);
  cairo_pattern_destroy(sand);
  auto coin = [&](double cx, double cy, double r) {
    ellipse_path(cr, cx, cy + r * 0.18, r, r * 0.45);
    rgb(cr, 150, 100, 10);
    cairo_fill(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.2, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.95, 0.55);
    cairo_pattern_add_color_stop_rgb(p, 0.6, 0.95, 0.75, 0.15);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.75, 0.52, 0.05);
    cairo_set_source(cr, p);
    ellipse_path(cr, cx, cy, r, r * 0.45);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    rgb(cr, 120, 80, 0);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    rgb(cr, 180, 130, 20);
    ellipse_path(cr, cx, cy, r * 0.62, r * 0.28);
    cairo_stroke(cr);
  };
  const double heap[][3] = {{30, 100, 24}, {64, 104, 26}, {98, 100, 24}, {46, 84, 22}, {82, 84, 22},
                            {64, 68, 22}, {40, 62, 18}, {90, 60, 18}, {64, 46, 20}, {64, 28, 16}};
  for (const auto& c : heap) coin(c[0], c[1], c[2]);
  rgb(cr, 255, 255, 255, 0.9);  // a glint
  cairo_move_to(cr, 60, 22);
  cairo_line_to(cr, 62, 28);
  cairo_line_to(cr, 68, 30);
  cairo_line_to(cr, 62, 32);
  cairo_line_to(cr, 60, 38);
  cairo_line_to(cr, 58, 32);
  cairo_line_to(cr, 52, 30);
  cairo_line_to(cr, 58, 28);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The bottom strip: grass over earth, with a few flowers.
void bottom_strip(cairo_t* cr) {
  const double w = 321, h = 33;
  soil(cr, 0, 9, w, h - 9, 23u);
  rgb(cr, 70, 150, 45);
  cairo_rectangle(cr, 0, 0, w, 10);
  cairo_fill(cr);
  grass(cr, 0, 11, w, 8, 29u);
  Noise n{31u};
  for (int i = 0; i < 9; ++i) {
    double fx = 12 + i * 36 + n.next() * 10, fy = 6 + n.next() * 3;
    const int colours[][3] = {{230, 60, 60}, {250, 220, 50}, {240, 240, 250}};
    const int* c = colours[i % 3];
    for (int k = 0; k < 5; ++k) {
      double a = k * 2 * kPi / 5;
      rgb(cr, c[0], c[1], c[2]);
      ellipse_path(cr, fx + std::cos(a) * 2, fy + std::sin(a) * 2, 1.5, 1.5);
      cairo_fill(cr);
    }
    rgb(cr, 240, 180, 0);
    ellipse_path(cr, fx, fy, 1.2, 1.2);
    cairo_fill(cr);
  }
}

// Lettering centred on (cx, cy) by the band of its small letters, so the descender of "р" does
// not push the word off centre.
void lettering(cairo_t* cr, const char* text, double cx, double cy, double px, int r, int g, int b) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_from_string("Liberation Sans Bold");
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  PangoRectangle band, ink;
  pango_layout_set_text(layout, "о", -1);
  pango_layout_get_pixel_extents(layout, &band, nullptr);
  pango_layout_set_text(layout, text, -1);
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  double x = cx - ink.width / 2.0 - ink.x, y = cy - band.height / 2.0 - band.y;
  // A dark rim keeps the letters readable on any button face.
  cairo_move_to(cr, x, y);
  pango_cairo_layout_path(cr, layout);
  cairo_set_line_width(cr, 2.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  rgb(cr, r / 3, g / 3, b / 3);
  cairo_stroke(cr);
  cairo_move_to(cr, x, y);
  rgb(cr, r, g, b);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

// Button pictures: white is see-through, so they are lettered on white. Only some rows show on
// the button: rows 9 to 24 of the start picture, or 3 to 18 while the button has a caption, so its
// word sits in rows 9 to 18, which show either way.
void start_picture(cairo_t* cr) { lettering(cr, "старт", 37, 13.75, 13, 20, 150, 30); }
void stop_picture(cairo_t* cr) { lettering(cr, "стоп", 37.5, 16.5, 14, 210, 30, 30); }

// A face: outline and eyes; `open_mouth` draws the window icon, otherwise the yellow smile.
void face(cairo_t* cr, double size, bool yellow) {
  const double c = size / 2, r = size / 2 - size * 0.06;
  ellipse_path(cr, c, c, r, r);
  if (yellow) {
    cairo_pattern_t* p = cairo_pattern_create_radial(c - r * 0.35, c - r * 0.35, r * 0.1, c, c, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 1.0, 0.6);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.98, 0.78, 0.05);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
  } else {
    rgb(cr, 255, 255, 255);
    cairo_fill_preserve(cr);
  }
  rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, size * 0.07);
  cairo_stroke(cr);
  for (double ex : {c - r * 0.38, c + r * 0.38}) {
    ellipse_path(cr, ex, c - r * 0.3, r * 0.12, r * 0.17);
    rgb(cr, 0, 0, 0);
    cairo_fill(cr);
  }
  if (yellow) {
    cairo_arc(cr, c, c + r * 0.05, r * 0.55, 0.15 * kPi, 0.85 * kPi);
    cairo_set_line_width(cr, size * 0.07);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    rgb(cr, 120, 40, 0);
    cairo_stroke(cr);
  } else {
    ellipse_path(cr, c, c + r * 0.4, r * 0.36, r * 0.26);
    rgb(cr, 220, 0, 0);
    cairo_fill_preserve(cr);
    rgb(cr, 90, 0, 0);
    cairo_set_line_width(cr, size * 0.04);
    cairo_stroke(cr);
  }
}

// The face again for the small theme sizes, drawn on the pixel grid: an outline of whole pixels
// whose edges fall on pixel boundaries, eyes of whole pixels, a smile as wide as the outline.
// Scaling the large face down would blur all three into the yellow.
void small_face(cairo_t* cr, int size) {
  const double line = std::max(1.0, std::round(size * 0.07));
  const double c = size / 2.0, outer = size / 2.0, r = outer - line / 2;
  cairo_pattern_t* p = cairo_pattern_create_radial(c - r * 0.35, c - r * 0.35, r * 0.1, c, c, r);
  cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 1.0, 0.6);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.98, 0.78, 0.05);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  cairo_set_source(cr, p);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(p);
  rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, line);
  cairo_stroke(cr);
  const double eye_w = std::max(1.0, std::round(size * 0.09)), eye_h = std::max(2.0, std::round(size * 0.16));
  const double eye_top = std::round(c - r * 0.3 - eye_h / 2);
  for (double ex : {c - r * 0.38, c + r * 0.38}) {
    cairo_rectangle(cr, std::round(ex - eye_w / 2), eye_top, eye_w, eye_h);
    cairo_fill(cr);
  }
  cairo_arc(cr, c, c + r * 0.05, r * 0.55, 0.15 * kPi, 0.85 * kPi);
  cairo_set_line_width(cr, line);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  rgb(cr, 120, 40, 0);
  cairo_stroke(cr);
}

bool make_dirs(const std::string& path) {
  std::error_code e;
  std::filesystem::create_directories(path, e);
  if (e) std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), e.message().c_str());
  return !e;
}

bool write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  bool ok = f && std::fputs(text.c_str(), f) >= 0;
  if (f) ok &= std::fclose(f) == 0;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3g", v);
  return b;
}

// The face as scalable vector art, on a 128-unit square, with the proportions of `face`.
std::string scalable_face() {
  const double size = 128, c = size / 2, r = size / 2 - size * 0.06, line = size * 0.07;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">\n"
                  "  <defs>\n    <radialGradient id=\"skin\" gradientUnits=\"userSpaceOnUse\" cx=\"" + num(c) + "\" cy=\"" + num(c) +
                  "\" r=\"" + num(r) + "\" fx=\"" + num(c - r * 0.35) + "\" fy=\"" + num(c - r * 0.35) + "\">\n"
                  "      <stop offset=\"0\" stop-color=\"#ffff99\"/>\n      <stop offset=\"1\" stop-color=\"#fac70d\"/>\n"
                  "    </radialGradient>\n  </defs>\n";
  s += "  <circle cx=\"" + num(c) + "\" cy=\"" + num(c) + "\" r=\"" + num(r) + "\" fill=\"url(#skin)\" stroke=\"#000\" stroke-width=\"" + num(line) + "\"/>\n";
  for (double ex : {c - r * 0.38, c + r * 0.38})
    s += "  <ellipse cx=\"" + num(ex) + "\" cy=\"" + num(c - r * 0.3) + "\" rx=\"" + num(r * 0.12) + "\" ry=\"" + num(r * 0.17) + "\"/>\n";
  const double sr = r * 0.55, sy = c + r * 0.05;
  const double x0 = c + sr * std::cos(0.85 * kPi), y0 = sy + sr * std::sin(0.85 * kPi);
  const double x1 = c + sr * std::cos(0.15 * kPi), y1 = sy + sr * std::sin(0.15 * kPi);
  s += "  <path d=\"M " + num(x0) + " " + num(y0) + " A " + num(sr) + " " + num(sr) + " 0 0 0 " + num(x1) + " " + num(y1) +
       R"(" fill="none" stroke="#782800" stroke-width=")" + num(line) + "\" stroke-linecap=\"round\"/>\n";
  return s + "</svg>\n";
}

// The symbolic form: one colour, filled shapes only (the toolkit recolours fills), on 16 units:
// a ring, two eyes and the smile as a band between two arcs.
std::string symbolic_face() {
  const double c = 8, outer = 7.5, inner = 6, eye_rx = 0.9, eye_ry = 1.3;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">\n";
  s += R"(  <path fill="#2e3436" fill-rule="evenodd" d="M )" + num(c - outer) + " " + num(c) + " A " + num(outer) + " " + num(outer) +
       " 0 1 0 " + num(c + outer) + " " + num(c) + " A " + num(outer) + " " + num(outer) + " 0 1 0 " + num(c - outer) + " " + num(c) +
       " Z M " + num(c - inner) + " " + num(c) + " A " + num(inner) + " " + num(inner) + " 0 1 0 " + num(c + inner) + " " + num(c) +
       " A " + num(inner) + " " + num(inner) + " 0 1 0 " + num(c - inner) + " " + num(c) + " Z\"/>\n";
  for (double ex : {c - 2.3, c + 2.3})
    s += R"(  <ellipse fill="#2e3436" cx=")" + num(ex) + R"(" cy="6" rx=")" + num(eye_rx) + "\" ry=\"" + num(eye_ry) + "\"/>\n";
  const double ro = 4, ri = 2.7, cy = 8.2, a0 = 0.15 * kPi, a1 = 0.85 * kPi;
  const auto pt = [&](double rad, double a) { return num(c + rad * std::cos(a)) + " " + num(cy + rad * std::sin(a)); };
  s += R"(  <path fill="#2e3436" d="M )" + pt(ro, a0) + " A " + num(ro) + " " + num(ro) + " 0 0 1 " + pt(ro, a1) + " L " + pt(ri, a1) +
       " A " + num(ri) + " " + num(ri) + " 0 0 0 " + pt(ri, a0) + " Z\"/>\n";
  return s + "</svg>\n";
}

}  // namespace

// usage: draw_pictures OUTPUT_DIR [ICON_DIR ICON_NAME]
// ICON_DIR receives the theme icons, as the hicolor tree lays them out, named ICON_NAME.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR [ICON_DIR ICON_NAME]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  ok &= save(dir, "door.png", 39, 44, false, door);
  ok &= save(dir, "strip-right.png", 41, 353, false, right_strip);
  ok &= save(dir, "coins.png", 128, 128, false, coins);
  ok &= save(dir, "strip-bottom.png", 321, 33, false, bottom_strip);
  ok &= save(dir, "start.png", 74, 33, false, start_picture);
  ok &= save(dir, "stop.png", 76, 33, false, stop_picture);
  ok &= save(dir, "window-icon.png", 25, 25, true, [](cairo_t* cr) { face(cr, 25, false); });
  // The program icon has 256 colours at most.
  ok &= save(dir, "timbok.png", 35, 35, true, [](cairo_t* cr) { face(cr, 35, true); }, 256);
  if (argc == 4) {
    const std::string icons = argv[2], name = argv[3];
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
      const std::string sub = icons + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
      ok &= make_dirs(sub);
      const auto draw = [size](cairo_t* cr) {
        if (size <= 32)
          small_face(cr, size);
        else
          face(cr, size, true);
      };
      ok &= save(sub, (name + ".png").c_str(), size, size, true, draw);
    }
    ok &= make_dirs(icons + "/scalable/apps") && make_dirs(icons + "/symbolic/apps");
    ok &= write_text(icons + "/scalable/apps/" + name + ".svg", scalable_face());
    ok &= write_text(icons + "/symbolic/apps/" + name + "-symbolic.svg", symbolic_face());
  }
  return ok ? 0 : 1;
}
