// The text floor for start-up: the smallest gtkmm 4 window that shows what the game's first frame
// shows, and nothing else. The same captions through Pango in the same faces and sizes (the blank
// counters as one space, so the same five font descriptions are loaded), the game's pictures at
// their places and its two window icons, with the game's own start-up settings (no session bus
// unless one is known, GTK's cairo renderer, GL off). Each caption is laid out once; the PNGs are
// decoded straight from the bundle. What the game costs beyond this window is the game's own.
#include <gtkmm.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "assets/pictures.h"
#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"
#include "toolkit/gtk/x11_placement.h"

extern "C" GResource* timbok_pictures_get_resource(void);

namespace {

struct Reader {
  const unsigned char* data;
  gsize size, pos = 0;
};

cairo_surface_t* decode(const char* name) {
  const std::string path = std::string(timbok::assets::kResourcePrefix) + name;
  GBytes* bytes = g_resource_lookup_data(timbok_pictures_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  Reader r{nullptr, 0};
  r.data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &r.size));
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* in = static_cast<Reader*>(closure);
        if (in->size - in->pos < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(in->data + in->pos, length, out);
        in->pos += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &r);
  g_bytes_unref(bytes);
  return s;
}

struct Caption {
  const char* family;
  int px;
  bool bold;
  const char* text;
  double r, g, b;
  int x, y;
  PangoLayout* layout = nullptr;
};

struct Place {
  const char* name;
  int x, y;             // the picture's corner
  int cx, cy, cw, ch;   // the control that cuts it
  cairo_surface_t* picture = nullptr;
};

}  // namespace

int main() {
  toolkit::gtk::stay_without_session_bus_unless_known();
  toolkit::gtk::prefer_cairo_renderer();
  auto app = Gtk::Application::create("org.timbok.TextFloor", Gio::Application::Flags::NON_UNIQUE);
  // The game's first frame: its counters, its level and the two lines of the first message.
  std::vector<Caption> captions = {
      {"Liberation Sans", 13, true, " ", 0, 0, 0, 317, 144},
      {"Liberation Sans", 11, true, " ", 0, 0, 0, 8, 334},
      {"Liberation Sans", 13, false, "ур.0", 0, 0, 0.5, 320, 120},
      {"Liberation Serif", 13, true, " ", 0, 0, 0, 328, 168},
      {"Liberation Sans", 11, true, "нужно собрать 5 и больше кристалов", 1, 0, 0, 34, 34},
      {"Liberation Sans", 11, false, " и в норку, но за 1 минуту... торопись", 1, 0, 0, 58, 58},
  };
  std::vector<Place> places = {
      {"strip-right.png", 320, 0, 320, 0, 41, 345}, {"coins.png", 320, 162, 320, 162, 40, 25},
      {"strip-bottom.png", 0, 320, 0, 320, 321, 25}, {"door.png", 312, 192, 312, 192, 41, 41},
      {"start.png", 168, 312, 168, 321, 73, 16},     {"stop.png", 243, 316, 248, 324, 65, 18}};
  std::unique_ptr<Gtk::Window> window;
  app->signal_activate().connect([&] {
    window = std::make_unique<Gtk::Window>();
    window->set_title("тимбок");
    window->set_resizable(false);
    window->set_default_size(361, 345);
    toolkit::gtk::set_icons(*window, "org.timbok.TextFloor", [] {
      return std::vector<cairo_surface_t*>{decode("window-icon.png"), decode("timbok.png")};
    });
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_draw_func([&](const Cairo::RefPtr<Cairo::Context>& cairo, int, int) {
      cairo_t* cr = cairo->cobj();
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      for (auto& p : places) {
        if (!p.picture) p.picture = decode(p.name);
        cairo_save(cr);
        cairo_rectangle(cr, p.cx, p.cy, p.cw, p.ch);
        cairo_clip(cr);
        cairo_set_source_surface(cr, p.picture, p.x, p.y);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      for (auto& c : captions) {
        if (!c.layout) {
          c.layout = pango_cairo_create_layout(cr);
          PangoFontDescription* desc = pango_font_description_new();
          pango_font_description_set_family(desc, c.family);
          pango_font_description_set_absolute_size(desc, c.px * PANGO_SCALE);
          pango_font_description_set_weight(desc, c.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
          pango_layout_set_font_description(c.layout, desc);
          pango_font_description_free(desc);
          pango_layout_set_text(c.layout, c.text, -1);
        }
        cairo_set_source_rgb(cr, c.r, c.g, c.b);
        cairo_move_to(cr, c.x, c.y);
        pango_cairo_show_layout(cr, c.layout);
      }
    });
    window->set_child(*area);
    app->add_window(*window);
    window->present();
  });
  return app->run(0, nullptr);
}
