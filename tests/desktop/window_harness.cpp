// A test build of the game window: the real window and game, plus a command channel on
// standard input for the desktop tests (dump the state, prepare a score, point the site at a
// loopback server). The shipped program has none of this.
//
// Usage: timbok-window-harness [--site HOST] [--trust HOST PEMFILE] [--module-dir DIR]
// Commands: dump | size | set gold|level|crystals|strays N | caption B TEXT | quit
#include <glib-unix.h>
#include <gtkmm.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/game_window.h"
#include "toolkit/gtk/web_pane.h"
#include "tools/replay/replay.h"

namespace {

std::unique_ptr<timbok::GameWindow> game;
std::string pending;

void run_command(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  timbok::TForm1& w = game->form1();
  auto& s = w.rules.state();
  if (cmd == "dump") {
    std::cout << timbok::DumpState(w) << std::endl;
  } else if (cmd == "size") {
    auto c = w.form.client_size();
    std::cout << c.w << " " << c.h << " " << game->window().get_width() << " " << game->window().get_height() << std::endl;
  } else if (cmd == "set") {
    std::string key;
    long long v = 0;
    in >> key >> v;
    if (key == "gold") s.gold = static_cast<std::int32_t>(v);
    if (key == "level") s.level = static_cast<std::int32_t>(v);
    if (key == "crystals") s.crystals = static_cast<std::int32_t>(v);
    if (key == "strays") s.strays = static_cast<std::int32_t>(v);
    std::cout << "ok" << std::endl;
  } else if (cmd == "caption") {
    std::string name, text;
    in >> name;
    std::getline(in >> std::ws, text);
    if (name == "B") w.B.set_caption(text);
    game->window().sync();
    std::cout << "ok" << std::endl;
  } else if (cmd == "quit") {
    game->window().close();
  } else {
    std::cout << "unknown" << std::endl;
  }
}

gboolean on_stdin(gint fd, GIOCondition, gpointer) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return G_SOURCE_REMOVE;
  pending.append(buf, static_cast<std::size_t>(n));
  for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    run_command(line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string site = "timbok.example", trust_host, trust_file;
  std::vector<std::string> module_dirs = timbok::GameWindow::default_module_dirs();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--site" && i + 1 < argc) site = argv[++i];
    else if (a == "--trust" && i + 2 < argc) trust_host = argv[++i], trust_file = argv[++i];
    else if (a == "--module-dir" && i + 1 < argc) module_dirs = {argv[++i]};
  }
  Glib::set_application_name(timbok::TForm1::kApplicationTitle);
  auto app = Gtk::Application::create("org.timbok.Timbok.Harness", Gio::Application::Flags::NON_UNIQUE);
  app->signal_activate().connect([&] {
    game = std::make_unique<timbok::GameWindow>(site, module_dirs);
    if (!trust_file.empty()) {
      std::ifstream f(trust_file);
      std::stringstream pem;
      pem << f.rdbuf();
      game->window().web_pane()->trust_certificate(trust_host, pem.str());
    }
    app->add_window(game->window());
    game->window().present();
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  });
  return app->run(0, nullptr);
}
