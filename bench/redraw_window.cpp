// The yardsticks for the cost of playing: a gtkmm 4 window whose 320 x 320 area is redrawn every
// 20 ms (50 times a second), a disc moving over white on an image surface painted at one pixel per
// unit with the nearest filter, the way the game painted its field. Renderer: GSK_RENDERER, as
// for any GTK program. Options:
//   --as-the-game   started with the game's own settings (no session bus, cairo, GL off)
//   --sprite        the field is drawn once; only a 26 x 26 sprite of its own moves over it
//   --interval MS   the step instead of 20 ms
#include <gtkmm.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"

namespace {
constexpr int kSide = 320, kDisc = 20, kSprite = 26;
}  // namespace

int main(int argc, char** argv) {
  bool as_the_game = false, sprite = false;
  unsigned interval = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--as-the-game") as_the_game = true;
    if (a == "--sprite") sprite = true;
    if (a == "--interval" && i + 1 < argc) interval = static_cast<unsigned>(std::atoi(argv[++i]));
  }
  if (as_the_game) {
    toolkit::gtk::stay_without_session_bus_unless_known();
    toolkit::gtk::prefer_cairo_renderer();
  }
  auto app = Gtk::Application::create("org.timbok.Redraw", Gio::Application::Flags::NON_UNIQUE);
  auto field = Cairo::ImageSurface::create(Cairo::Surface::Format::RGB24, kSide, kSide);
  std::unique_ptr<Gtk::Window> window;
  Gtk::DrawingArea* area = nullptr;
  Gtk::DrawingArea* figure = nullptr;
  Gtk::Fixed* fixed = nullptr;
  int x = 0;
  auto draw_disc = [&](double r, double g, double b, double grow) {
    auto cr = Cairo::Context::create(field);
    cr->set_source_rgb(r, g, b);
    cr->arc(x + kDisc / 2.0, kSide / 2.0, kDisc / 2.0 + grow, 0, 2 * G_PI);
    cr->fill();
  };
  app->signal_activate().connect([&] {
    auto cr = Cairo::Context::create(field);
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    window = std::make_unique<Gtk::Window>();
    window->set_title("redraw");
    window->set_resizable(false);
    area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_content_width(kSide);
    area->set_content_height(kSide);
    area->set_draw_func([&](const Cairo::RefPtr<Cairo::Context>& c, int, int) {
      c->set_source(field, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(c->cobj()), CAIRO_FILTER_NEAREST);
      c->paint();
    });
    if (sprite) {
      fixed = Gtk::make_managed<Gtk::Fixed>();
      fixed->put(*area, 0, 0);
      figure = Gtk::make_managed<Gtk::DrawingArea>();
      figure->set_content_width(kSprite);
      figure->set_content_height(kSprite);
      figure->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& c, int, int) {
        c->arc(kSprite / 2.0, kSprite / 2.0, kSprite / 2.0, 0, 2 * G_PI);
        c->fill();
      });
      fixed->put(*figure, 0, kSide / 2.0);
      window->set_child(*fixed);
    } else {
      window->set_child(*area);
    }
    app->add_window(*window);
    window->present();
    Glib::signal_timeout().connect([&] {
      if (sprite) {
        x = (x + 3) % (kSide - kSprite);
        fixed->move(*figure, x, kSide / 2.0);
        return true;
      }
      draw_disc(1, 1, 1, 1);  // erase, edges included
      x = (x + 3) % (kSide - kDisc);
      draw_disc(0, 0, 0, 0);
      area->queue_draw();
      return true;
    }, interval);
  });
  return app->run(0, nullptr);
}
