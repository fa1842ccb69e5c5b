// The floor for start-up: the smallest gtkmm 4 window, started with exactly the game's own
// settings (no session bus unless one is known, GTK's cairo renderer, GL off), so what the game
// costs beyond it is the game's own.
#include <gtkmm.h>

#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"

int main() {
  toolkit::gtk::stay_without_session_bus_unless_known();
  toolkit::gtk::prefer_cairo_renderer();
  auto app = Gtk::Application::create("org.timbok.Floor", Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<Gtk::Window> window;
  app->signal_activate().connect([&] {
    window = std::make_unique<Gtk::Window>();
    window->set_title("floor");
    window->set_default_size(361, 347);  // the game window's size, so both first frames cover as much
    // One dark square on the background: a first frame the probe can tell from the bare window,
    // drawn without text or pictures.
    auto* area = Gtk::make_managed<Gtk::DrawingArea>();
    area->set_draw_func([](const Cairo::RefPtr<Cairo::Context>& cr, int, int) {
      cr->rectangle(0, 0, 10, 10);
      cr->fill();
    });
    window->set_child(*area);
    app->add_window(*window);
    window->present();
  });
  return app->run(0, nullptr);
}
