// The yardstick for start-up: the smallest gtkmm 4 window with one label.
#include <gtkmm.h>

int main() {
  auto app = Gtk::Application::create("org.timbok.Yardstick", Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<Gtk::Window> window;
  app->signal_activate().connect([&] {
    window = std::make_unique<Gtk::Window>();
    window->set_title("yardstick");
    window->set_child(*Gtk::make_managed<Gtk::Label>("тимбок"));
    app->add_window(*window);
    window->present();
  });
  return app->run(0, nullptr);
}
