#include "app/desktop.h"

#include <gtkmm.h>
#include <malloc.h>

#include <iostream>
#include <locale>
#include <memory>
#include <optional>

#include "app/game_window.h"
#include "app/record_file.h"
#include "app/session_recorder.h"
#include "app/words.h"
#include "toolkit/gtk/file_limit.h"
#include "toolkit/gtk/renderer.h"
#include "toolkit/gtk/session_check.h"
#include "toolkit/gtk/termination.h"
#include "toolkit/text.h"

namespace timbok {
namespace {

// Pango's and GTK's start free much of what they allocate, and malloc keeps it: it is given back
// once the first frame is drawn, in an idle moment after it.
void give_back_start_up_memory(Gtk::Window& window) {
  auto once = std::make_shared<sigc::connection>();
  *once = window.signal_realize().connect([&window, once] {
    once->disconnect();
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock) return;
    auto* handler = new gulong(0);
    *handler = g_signal_connect_data(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gulong* self) {
                                       g_signal_handler_disconnect(c, *self);
                                       g_idle_add_full(G_PRIORITY_LOW, +[](gpointer) {
                                         malloc_trim(0);
                                         return G_SOURCE_REMOVE;
                                       }, nullptr, nullptr);
                                     }),
                                     handler, [](gpointer data, GClosure*) { delete static_cast<gulong*>(data); },
                                     G_CONNECT_DEFAULT);
  });
}

}  // namespace

int run_desktop(const DesktopOptions& options, const DesktopHooks& hooks) {
  const auto say = [&](const std::string& line) { std::cerr << options.program << ": " << line << "\n"; };
  // Opened first, so a file that cannot be written is said before anything opens.
  std::unique_ptr<RecordFile> record;
  if (!options.record_file.empty()) {
    record = std::make_unique<RecordFile>(options.record_file);
    if (!record->is_open()) {
      say(record_open_words(options.record_file, record->error()));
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
  // from garbage: one clear line instead of a window that cannot be read. Fontconfig's loading
  // is the longest part of a start, and GTK's own start needs no font: they go side by side, and
  // the answer is awaited before any window is made.
  toolkit::start_loading_fonts();
  std::optional<bool> fonts;
  const auto no_font = [&] {
    if (!fonts) fonts = toolkit::any_font();
    if (*fonts) return false;
    say(kNoFontWords);
    return true;
  };
  toolkit::gtk::raise_open_file_limit();
  // Before GTK starts: without a session bus, start none and keep GTK 4.8 from crashing on close.
  toolkit::gtk::stay_without_session_bus_unless_known();
  // Pixel art in a small window: cairo draws it for a fraction of GL's cost.
  toolkit::gtk::prefer_cairo_renderer();
  // GTK would say it in English, and then abort.
  if (!gtk_init_check()) {
    if (no_font()) return 1;  // the font is said first, as it would be with a display
    say(kNoDisplayWords);
    return 1;
  }
  Glib::set_application_name(TForm1::kApplicationTitle);
  // Every launch is a game of its own.
  auto app = Gtk::Application::create(options.application_id, Gio::Application::Flags::NON_UNIQUE);
  std::unique_ptr<GameWindow> game;
  std::unique_ptr<SessionRecorder> recorder;
  bool record_failed = false;
  // A signal to end closes the window as the player would.
  toolkit::gtk::TerminationSignals signals([&] {
    if (game) game->window().close();
    else app->quit();
  });
  bool fonts_missing = false;
  app->signal_activate().connect([&] {
    if ((fonts_missing = no_font())) {
      app->quit();
      return;
    }
    game = std::make_unique<GameWindow>(options.site_host, options.module_dirs);
    if (record) {
      // Every input and the clock's steps between them, as timbok-replay reads them, each line
      // in the file as it happens.
      recorder = std::make_unique<SessionRecorder>(game->form1().form.client_size());
      recorder->on_line = [&](std::string_view line) {
        if (record->write_line(line) || record_failed) return;
        record_failed = true;  // said once, at once; the game plays on
        say(record_write_words(options.record_file, record->error()));
      };
      game->window().clock().on_caught_up = [&](std::uint64_t now, bool late) { recorder->reached(now, late); };
    }
    game->window().on_input = [&](const toolkit::Input& in) {
      if (recorder) recorder->input(in);
      if (hooks.input) hooks.input(in);
    };
    if (hooks.opened) hooks.opened(*game, recorder.get());
    app->add_window(game->window());
    give_back_start_up_memory(game->window());
    game->window().present();
  });
  int status = app->run(0, nullptr);
  if (fonts_missing) return 1;
  // The clock stopped when the window closed: the session ends in this state.
  if (recorder) recorder->dump();
  if (game && hooks.closed) hooks.closed(*game);
  status = signals.exit_status(status);
  return record_failed && status == 0 ? 1 : status;
}

}  // namespace timbok
