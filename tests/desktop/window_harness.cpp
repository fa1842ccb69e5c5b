// A test build of the game window: the real window and game, plus a command channel on
// standard input for the desktop tests (dump the state, prepare a score, point the site at a
// loopback server). The shipped program has none of this.
//
// Usage: timbok-window-harness [--site HOST] [--trust HOST PEMFILE] [--module-dir DIR]
//                              [--record FILE [--record-checks]]
// (`--record`: when the window closes, the session is written to FILE as a replay script that
// ends with a dump, which is also printed as "closed JSON"; `--record-checks`: a dump after every
// input too, and the window's own dumps for every dump line of the script written to
// FILE.window, one per line)
// Commands: dump | size | rects | set gold|level|crystals|strays|brush N | caption B TEXT | ticks |
// field PNG | title | message | button | error | decoration | after MS | quit
// (`title`: the title of the page in the browser pane; `message`: the pane's own message in place
// of a page, its lines joined by '|'; `button`: that message's button as JSON [x, y, w, h] in
// the window, or "none"; `error`: the last error dialog's text;
// `ticks`: the timer firings since the last `ticks`, as JSON [[name, monotonic ms, the form's ms,
// the hero's centre x, y after the tick], ...]; `field`: "ok" once the field as the form shows it
// (the canvas with the windowed controls over it) is written to PNG; `rects`:
// every control's rectangle and the window's scale, as JSON; `after`: "ok" once the main loop has
// run MS milliseconds past the command)
#include <cairo.h>
#include <glib-unix.h>
#include <gtkmm.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/game_window.h"
#include "toolkit/gtk/web_pane.h"
#include "app/session_recorder.h"
#include "tools/replay/replay.h"

namespace {

timbok::GameWindow* game = nullptr;  // run_desktop's, while it runs
std::string pending;
GtkWidget* pane_content = nullptr;  // the engine's widget, once the pane has one
std::string last_error;              // what the last error dialog said
struct Tick {
  std::string name;
  double monotonic_ms;
  std::uint64_t form_ms;
  int hero_x, hero_y;  // the hero's centre after the tick
};
std::vector<Tick> ticks;  // every timer firing
timbok::SessionRecorder* recorder = nullptr;  // run_desktop's, with --record
bool record_checks = false;
std::string window_dumps;  // with --record-checks: the window's dump after each input

// Logs each firing of T1, T2 and T3: its instant before its handler runs, the hero after it.
void log_ticks(timbok::TForm1& w) {
  for (toolkit::Timer* t : {&w.T1, &w.T2, &w.T3})
    t->on_timer = [&w, t, handler = t->on_timer] {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      const auto& hero = w.rules.state().hero.body;
      ticks.push_back({t->name(), static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6,
                       w.form.clock().now(), hero.cx, hero.cy});
      const std::size_t at = ticks.size() - 1;
      if (handler) handler();
      if (at < ticks.size()) ticks[at].hero_x = hero.cx, ticks[at].hero_y = hero.cy;
    };
}

// A function of the test build's own pane module.
template <typename F>
bool testing_symbol(const char* name, F& f) {
  static GModule* module = [] {
    GModule* m = g_module_open(TIMBOK_TESTING_MODULE, G_MODULE_BIND_LOCAL);
    if (m) g_module_make_resident(m);
    return m;
  }();
  return module && g_module_symbol(module, name, reinterpret_cast<gpointer*>(&f));
}

void run_command(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  timbok::TForm1& w = game->form1();
  auto& s = w.rules.state();
  if (recorder && (cmd == "set" || cmd == "caption")) recorder->comment("changed by hand: " + line);
  if (cmd == "dump") {
    const std::string d = timbok::dump_state(w);
    if (recorder) recorder->dump();
    if (record_checks) window_dumps += d + "\n";
    std::cout << d << std::endl;
  } else if (cmd == "size") {
    auto c = w.form.client_size();
    std::cout << c.w << " " << c.h << " " << game->window().get_width() << " " << game->window().get_height() << std::endl;
  } else if (cmd == "rects") {
    nlohmann::json j = {{"scale", game->window().get_scale_factor()}};
    for (const auto& c : w.form.controls()) {
      const toolkit::Rect& r = c->bounds();
      j[c->name()] = {r.x, r.y, r.w, r.h};
    }
    std::cout << j.dump() << std::endl;
  } else if (cmd == "after") {
    unsigned ms = 0;
    in >> ms;
    Glib::signal_timeout().connect_once([] { std::cout << "ok" << std::endl; }, ms);
  } else if (cmd == "set") {
    std::string key;
    long long v = 0;
    in >> key >> v;
    if (key == "gold") s.gold = static_cast<std::int32_t>(v);
    if (key == "level") s.level = static_cast<std::int32_t>(v);
    if (key == "crystals") s.crystals = static_cast<std::int32_t>(v);
    if (key == "strays") s.strays = static_cast<std::int32_t>(v);
    if (key == "brush") w.PB.canvas().set_brush(toolkit::Colour::from_pixel(static_cast<std::uint32_t>(v)));  // 0xRRGGBB
    std::cout << "ok" << std::endl;
  } else if (cmd == "caption") {
    std::string name, text;
    in >> name;
    std::getline(in >> std::ws, text);
    if (name == "B") w.B.set_caption(text);
    game->window().sync();
    std::cout << "ok" << std::endl;
  } else if (cmd == "prepare") {  // what the rules do when the last message shows
    w.W.prepare();
    std::cout << "ok" << std::endl;
  } else if (cmd == "ticks") {
    nlohmann::json j = nlohmann::json::array();
    for (const Tick& t : ticks) j.push_back({t.name, t.monotonic_ms, t.form_ms, t.hero_x, t.hero_y});
    ticks.clear();
    std::cout << j.dump() << std::endl;
  } else if (cmd == "field") {
    std::string path;
    std::getline(in >> std::ws, path);
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w.PB.bounds().w, w.PB.bounds().h);
    cairo_t* cr = cairo_create(png);
    w.form.paint_field_view(cr);
    cairo_destroy(cr);
    const cairo_status_t written = cairo_surface_write_to_png(png, path.c_str());
    cairo_surface_destroy(png);
    std::cout << (written == CAIRO_STATUS_SUCCESS ? "ok" : cairo_status_to_string(written)) << std::endl;
  } else if (cmd == "error") {
    std::cout << last_error << std::endl;
  } else if (cmd == "message") {
    const char* (*message)(GtkWidget*) = nullptr;
    std::string text = pane_content && testing_symbol("timbok_testing_message", message) ? message(pane_content) : "";
    for (char& c : text)
      if (c == '\n') c = '|';
    std::cout << text << std::endl;
  } else if (cmd == "button") {
    int (*button)(GtkWidget*, int*, int*, int*, int*) = nullptr;
    int x = 0, y = 0, bw = 0, bh = 0;
    if (pane_content && testing_symbol("timbok_testing_button", button) && button(pane_content, &x, &y, &bw, &bh))
      std::cout << nlohmann::json::array({x, y, bw, bh}).dump() << std::endl;
    else
      std::cout << "none" << std::endl;
  } else if (cmd == "decoration") {  // the title bar's button layout as GTK has it here
    gchar* layout = nullptr;
    g_object_get(gtk_settings_get_for_display(game->window().get_display()->gobj()), "gtk-decoration-layout", &layout, nullptr);
    std::cout << (layout ? layout : "") << std::endl;
    g_free(layout);
  } else if (cmd == "title") {
    const char* (*title)(GtkWidget*) = nullptr;
    std::cout << (pane_content && testing_symbol("timbok_testing_title", title) ? title(pane_content) : "") << std::endl;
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
  timbok::DesktopOptions options;
  options.program = "timbok-window-harness";
  options.application_id = "org.timbok.timbok.Harness";
  options.site_host = "timbok.example";
  options.module_dirs = timbok::GameWindow::default_module_dirs();
  std::string trust_host, trust_file;
  int start_level = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--site" && i + 1 < argc) options.site_host = argv[++i];
    else if (a == "--trust" && i + 2 < argc) trust_host = argv[++i], trust_file = argv[++i];
    else if (a == "--module-dir" && i + 1 < argc) options.module_dirs = {argv[++i]};
    else if (a == "--record" && i + 1 < argc) options.record_file = argv[++i];
    else if (a == "--record-checks") record_checks = true;
    else if (a == "--level" && i + 1 < argc) start_level = std::atoi(argv[++i]);  // the hero's pace for a measurement
  }
  // As the game starts, with the test's hooks: the command channel, the ticks, the trust.
  timbok::DesktopHooks hooks;
  hooks.opened = [&](timbok::GameWindow& window, timbok::SessionRecorder* r) {
    game = &window;
    recorder = r;
    game->form1().rules.state().level = start_level;
    log_ticks(game->form1());
    std::string pem;
    if (!trust_file.empty()) {
      std::ifstream f(trust_file);
      std::stringstream text;
      text << f.rdbuf();
      pem = text.str();
    }
    game->window().web_pane()->on_created = [host = trust_host, pem](GtkWidget* content) {
      pane_content = content;
      // The test server's certificate, trusted by a module of the test build only.
      int (*trust)(GtkWidget*, const char*, const char*) = nullptr;
      if (!pem.empty() && (!testing_symbol("timbok_testing_trust", trust) || !trust(content, host.c_str(), pem.c_str())))
        std::fprintf(stderr, "harness: the test certificate was not trusted\n");
    };
    auto& form = game->form1().form;
    form.on_error = [show = form.on_error](const std::string& message) {
      last_error = message;
      if (show) show(message);
    };
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, nullptr);
  };
  hooks.input = [](const toolkit::Input&) {
    if (!recorder || !record_checks) return;
    recorder->dump();
    window_dumps += timbok::dump_state(game->form1()) + "\n";
  };
  hooks.closed = [&](timbok::GameWindow&) {
    if (recorder) {
      // The clock stopped when the window closed: this is the state the session ended in.
      const std::string d = timbok::dump_state(game->form1());
      if (record_checks) std::ofstream(options.record_file + ".window") << window_dumps << d << '\n';
      std::cout << "closed " << d << std::endl;
    }
    recorder = nullptr;
    game = nullptr;
  };
  return timbok::run_desktop(options, hooks);
}
