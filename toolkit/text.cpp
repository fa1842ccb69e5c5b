// Pango text for the toolkit: each text laid out once per thread, kept for its measurement and
// its drawings.
#include "toolkit/text.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>


namespace toolkit {
namespace {

// The key of a laid-out text: its font and its characters.
std::string key_of(const Font& font, std::string_view text) {
  std::string key = font.family;
  key += '\0';
  key += std::to_string(font.px) + (font.bold ? "b" : "") + (font.italic ? "i" : "");
  key += '\0';
  key += text;
  return key;
}

// Each text is laid out once, for its measurement and all its drawings: shaping costs more than
// the rest of a repaint, and the game shows the same few captions (the clock, the counters, the
// messages) again and again.
class Layouts {
public:
  Layouts() {
    // The thread's default font map, the one GTK draws its own text with, so the fonts are loaded
    // once; the contexts' own resolution keeps measurements independent of the screen's. One
    // context for each smoothing, so that no text is laid out again for the other.
    for (int i = 0; i < 2; ++i) {
      m_options[i] = cairo_font_options_create();
      cairo_font_options_set_antialias(m_options[i], i == 0 ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(m_options[i], CAIRO_HINT_STYLE_SLIGHT);
      cairo_font_options_set_hint_metrics(m_options[i], CAIRO_HINT_METRICS_ON);
    }
  }
  ~Layouts() {
    for (auto& known : m_known) clear(known);
    for (auto* c : m_context)
      if (c) g_object_unref(c);
    for (auto* o : m_options) cairo_font_options_destroy(o);
  }
  Layouts(const Layouts&) = delete;
  Layouts& operator=(const Layouts&) = delete;

  struct Entry {
    PangoLayout* layout;
    Size size;
  };

  const Entry& get(const Font& font, std::string_view text, Smoothing smoothing) {
    const int i = smoothing == Smoothing::none ? 0 : 1;
    auto& known = m_known[i];
    std::string key = key_of(font, text);
    if (auto it = known.find(key); it != known.end()) return it->second;
    if (known.size() >= kMost) clear(known);  // a bound for captions that never repeat
    PangoLayout* layout = pango_layout_new(context(i));
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.c_str());
    pango_font_description_set_absolute_size(desc, font.px * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    Size size{logical.width, logical.height};
    // Where the system has no font at all Pango's extents are garbage (a line a million pixels
    // tall): such a text takes no room and is not drawn.
    const long most = 8L * std::max(font.px, 1) + 8;
    if (size.w < 0 || size.h < 0 || size.h > most || size.w > most * static_cast<long>(text.size() + 1)) size = {0, 0};
    return known.emplace(std::move(key), Entry{layout, size}).first->second;
  }

private:
  static constexpr std::size_t kMost = 512;

  PangoContext* context(int i) {
    if (!m_context[i]) {
      m_context[i] = pango_font_map_create_context(pango_cairo_font_map_get_default());
      pango_cairo_context_set_resolution(m_context[i], 96.0);
      pango_cairo_context_set_font_options(m_context[i], m_options[i]);
    }
    return m_context[i];
  }
  static void clear(std::unordered_map<std::string, Entry>& known) {
    for (auto& [key, e] : known) g_object_unref(e.layout);
    known.clear();
  }

  cairo_font_options_t* m_options[2] = {nullptr, nullptr};
  PangoContext* m_context[2] = {nullptr, nullptr};
  std::unordered_map<std::string, Entry> m_known[2];
};

Layouts& layouts() {
  thread_local Layouts l;
  return l;
}

}  // namespace

Size measure_text(const Font& font, std::string_view text) { return layouts().get(font, text, Smoothing::grey).size; }

void start_loading_fonts() {
  // The thread's default font map: Pango starts loading fontconfig's configuration in a thread of
  // its own as it is made.
  (void)pango_cairo_font_map_get_default();
}

bool any_font() {
  // Pango lists its generic families even when there is no font behind them: ask fontconfig
  // what it found, in the configuration Pango loaded (waiting for Pango's loading to end, so it
  // is loaded once).
  PangoFontMap* map = pango_cairo_font_map_get_default();
  FcConfig* config = PANGO_IS_FC_FONT_MAP(map) ? pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(map)) : nullptr;
  if (!config && !FcInit()) return false;
  const FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem);
  return fonts && fonts->nfont > 0;
}

void draw_text(cairo_t* cr, const Font& font, std::string_view text, Colour colour, int x, int y,
               Smoothing smoothing) {
  if (text.empty()) return;  // nothing to draw, and Pango would still load a font for it
  const auto& laid = layouts().get(font, text, smoothing);
  if (laid.size.h == 0) return;
  cairo_save(cr);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, smoothing == Smoothing::none ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, opts);
  cairo_font_options_destroy(opts);
  set_source_colour(cr, colour);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, laid.layout);
  cairo_restore(cr);
}

}  // namespace toolkit
