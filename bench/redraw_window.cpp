// The yardstick for the cost of playing: a gtkmm 4 window whose 320 x 320 area is redrawn 50
// times a second, a disc moving over white on an image surface painted at one pixel per unit with
// the nearest filter, the way the game paints its field. Renderer: GSK_RENDERER, as for any GTK
// program.
#include <gtkmm.h>

#include <memory>

int main() {
  constexpr int kSide = 320, kDisc = 20;
  auto app = Gtk::Application::create("org.timbok.Redraw", Gio::Application::Flags::NON_UNIQUE);
  auto field = Cairo::ImageSurface::create(Cairo::Surface::Format::RGB24, kSide, kSide);
  std::unique_ptr<Gtk::Window> window;
  Gtk::DrawingArea* area = nullptr;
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
    window->set_child(*area);
    app->add_window(*window);
    window->present();
    Glib::signal_timeout().connect([&] {
      draw_disc(1, 1, 1, 1);  // erase, edges included
      x = (x + 3) % (kSide - kDisc);
      draw_disc(0, 0, 0, 0);
      area->queue_draw();
      return true;
    }, 20);
  });
  return app->run(0, nullptr);
}
