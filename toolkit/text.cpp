// Pango text for the toolkit: one layout per thread, reused for every call.
#include "toolkit/text.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>


namespace toolkit {
namespace {

struct LayoutHolder {
  PangoContext* context = nullptr;
  PangoLayout* layout = nullptr;
  cairo_font_options_t* options[2] = {nullptr, nullptr};

  LayoutHolder() {
    // The thread's default font map, the one GTK draws its own text with, so the fonts are loaded
    // once; the context's own resolution keeps measurements independent of the screen's.
    context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, 96.0);
    for (int i = 0; i < 2; ++i) {
      options[i] = cairo_font_options_create();
      cairo_font_options_set_antialias(options[i], i == 0 ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(options[i], CAIRO_HINT_STYLE_SLIGHT);
      cairo_font_options_set_hint_metrics(options[i], CAIRO_HINT_METRICS_ON);
    }
    pango_cairo_context_set_font_options(context, options[1]);
    layout = pango_layout_new(context);
  }
  ~LayoutHolder() {
    g_object_unref(layout);
    g_object_unref(context);
    for (auto* o : options) cairo_font_options_destroy(o);
  }

  PangoLayout* prepare(const Font& font, std::string_view text, Smoothing smoothing) {
    pango_cairo_context_set_font_options(context, options[smoothing == Smoothing::none ? 0 : 1]);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.c_str());
    pango_font_description_set_absolute_size(desc, font.px * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_context_changed(layout);
    return layout;
  }
};

LayoutHolder& holder() {
  thread_local LayoutHolder h;
  return h;
}

}  // namespace

Size measure_text(const Font& font, std::string_view text) {
  // The game measures the same few captions (the clock, the score) over and over: the last few
  // answers are kept, as Pango would give them again.
  static std::unordered_map<std::string, Size> known;
  std::string key = font.family;
  key += '\0';
  key += std::to_string(font.px) + (font.bold ? "b" : "") + (font.italic ? "i" : "");
  key += '\0';
  key += text;
  if (auto it = known.find(key); it != known.end()) return it->second;
  PangoLayout* layout = holder().prepare(font, text, Smoothing::grey);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  Size size{logical.width, logical.height};
  // Where the system has no font at all Pango's extents are garbage (a line a million pixels
  // tall): such a text takes no room and is not drawn.
  const long most = 8L * std::max(font.px, 1) + 8;
  if (size.w < 0 || size.h < 0 || size.h > most || size.w > most * static_cast<long>(text.size() + 1)) size = {0, 0};
  if (known.size() >= 4096) known.clear();  // a bound for a caption that never repeats
  known.emplace(std::move(key), size);
  return size;
}

bool any_font() {
  // Pango lists its generic families even when there is no font behind them: ask fontconfig,
  // whose configuration Pango loads anyway, what it found.
  if (!FcInit()) return false;
  const FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetSystem);
  return fonts && fonts->nfont > 0;
}

void draw_text(cairo_t* cr, const Font& font, std::string_view text, Colour colour, int x, int y,
               Smoothing smoothing) {
  PangoLayout* layout = holder().prepare(font, text, smoothing);
  cairo_save(cr);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, smoothing == Smoothing::none ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, opts);
  cairo_font_options_destroy(opts);
  set_source_colour(cr, colour);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

}  // namespace toolkit
