// timbok: the game. Reads no arguments or files of its own.
#include <gtkmm.h>

#include <memory>

#include "app/game_window.h"
#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"

#ifndef TIMBOK_SITE_HOST
#error "TIMBOK_SITE_HOST must be defined by the build"
#endif

int main() {
  // Before GTK starts: without a session bus, start none and keep GTK 4.8 from crashing on close.
  toolkit::gtk::stay_without_session_bus_unless_known();
  // Pixel art in a small window: cairo draws it for a fraction of GL's cost.
  toolkit::gtk::prefer_cairo_renderer();
  Glib::set_application_name(timbok::TForm1::kApplicationTitle);
  // Every launch is a game of its own.
  auto app = Gtk::Application::create(TIMBOK_APP_ID, Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<timbok::GameWindow> game;
  app->signal_activate().connect([&] {
    game = std::make_unique<timbok::GameWindow>(TIMBOK_SITE_HOST, timbok::GameWindow::default_module_dirs());
    app->add_window(game->window());
    game->window().present();
  });
  return app->run(0, nullptr);
}
