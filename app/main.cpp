// timbok: the game. Reads no files of its own; its arguments are --help, --version and
// --record FILE, which writes the session down for a bug report (nothing is written without it).
#include <gtkmm.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>

#include "app/command_line.h"
#include "app/game_window.h"
#include "app/session_recorder.h"
#include "toolkit/gtk/file_limit.h"
#include "toolkit/text.h"
#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"
#include "toolkit/gtk/termination.h"

#ifndef TIMBOK_SITE_HOST
#error "TIMBOK_SITE_HOST must be defined by the build"
#endif

#ifndef TIMBOK_VERSION
#error "TIMBOK_VERSION and TIMBOK_BUG_TRACKER must be defined by the build"
#endif

int main(int argc, char** argv) {
  std::string record_file;
  if (const int status = timbok::answer_command_line(
          argc, argv, "timbok", "Аркада «тимбоки атакуют»: собери кристаллы и успей в норку.",
          "Arcade game Timboks Attack: collect the crystals and make it back to the burrow.", TIMBOK_VERSION,
          TIMBOK_BUG_TRACKER, &record_file);
      status >= 0)
    return status;
  // Opened before the game starts, so a path that cannot be written is said at once.
  std::ofstream record;
  if (!record_file.empty()) {
    record.open(record_file, std::ios::binary | std::ios::trunc);
    if (!record) {
      std::cerr << "timbok: не могу записать «" << record_file << "»: " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  // A locale the system lacks: glibmm would say so on stderr and go on in the C locale anyway.
  // The game's texts are its own UTF-8, so it goes on in C.UTF-8 without a word.
  try {
    std::locale("");
  } catch (const std::runtime_error&) {
    g_setenv("LC_ALL", "C.UTF-8", TRUE);
  }
  // Without any font the field and the buttons cannot be written on, and GTK lays its window out
  // from garbage: one clear line instead of a window that cannot be read.
  if (!toolkit::any_font()) {
    std::cerr << "timbok: в системе не найдено ни одного шрифта, игре нечем писать (проверьте настройку fontconfig)\n";
    return 1;
  }
  toolkit::gtk::raise_open_file_limit();
  // Before GTK starts: without a session bus, start none and keep GTK 4.8 from crashing on close.
  toolkit::gtk::stay_without_session_bus_unless_known();
  // Pixel art in a small window: cairo draws it for a fraction of GL's cost.
  toolkit::gtk::prefer_cairo_renderer();
  Glib::set_application_name(timbok::TForm1::kApplicationTitle);
  // Every launch is a game of its own.
  auto app = Gtk::Application::create(TIMBOK_APP_ID, Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<timbok::GameWindow> game;
  std::unique_ptr<timbok::SessionRecorder> recorder;
  // A signal to end closes the window as the player would.
  toolkit::gtk::TerminationSignals signals([&] {
    if (game) game->window().close();
    else app->quit();
  });
  app->signal_activate().connect([&] {
    game = std::make_unique<timbok::GameWindow>(TIMBOK_SITE_HOST, timbok::GameWindow::default_module_dirs());
    if (record.is_open()) {
      // Every input and the clock's steps between them, as timbok-replay reads them.
      recorder = std::make_unique<timbok::SessionRecorder>(game->form1().form.client_size());
      game->window().clock().on_caught_up = [&recorder](std::uint64_t now, bool late) { recorder->reached(now, late); };
      game->window().on_input = [&recorder](const toolkit::Input& in) { recorder->input(in); };
    }
    app->add_window(game->window());
    game->window().present();
  });
  const int status = app->run(0, nullptr);
  if (recorder) {
    // The clock stopped when the window closed: the session ends in this state.
    recorder->dump();
    record << recorder->script();
    record.close();
    if (!record) {
      std::cerr << "timbok: не могу записать «" << record_file << "»: " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  return signals.exit_status(status);
}
