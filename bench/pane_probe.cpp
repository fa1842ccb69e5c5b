// Pane probe: one run on an X server of its own (Xvfb -displayfd) of either
//   - a program that shows a page at once (the bare WebKitGTK window): the time from exec until
//     the page's colour shows at every sample point of its window; or
//   - the game's window (the test build's harness, --click-start): it is brought to the last
//     message (the start button says "на сайт" and the pane is prepared, as the rules do when the
//     message shows), left until the engine is loaded and its sandbox probe has ended, and then
//     its start button is clicked: the time from the click until the page's colour shows.
// The sample points are (150,150) and (700,500) of the window: both in an 800 x 600 page, and in
// the game's window both over the field, which the pane covers. With --click-window, a program
// whose engine is loaded at start and whose view is made on a click into its window (the warm
// WebKitGTK window) is left until the engine is mapped, then clicked at (400, 300), and timed
// as the game is. One second after the page shows, the memory (RSS) of the program's own process
// and of it with every process below it (the web and network processes, their sandboxes).
// --at-page runs COMMAND (through sh, $PID the program's) after that, before the program is
// stopped. Prints one line:
//   LABEL page_ms=... ui_rss_kb=... all_rss_kb=... [engine_before_click=0|1]
// Usage: timbok_pane_probe [--label TEXT] [--colour RRGGBB] [--click-start | --click-window]
//        [--at-page COMMAND] PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "measure.h"
#include "probe_process.h"

namespace {

using timbok::bench::now_ms;
using timbok::bench::open_private_display;
using timbok::bench::spawn;
using timbok::bench::stop;

constexpr int kPoints[][2] = {{150, 150}, {700, 500}};

// The first window mapped larger than GTK's 1 x 1 leader, within `ms`.
Window wait_for_window(Display* dpy, double ms) {
  const double from = now_ms();
  while (now_ms() - from < ms) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      XWindowAttributes a;
      if (ev.type == MapNotify && XGetWindowAttributes(dpy, ev.xmap.window, &a) && a.width > 1 && a.height > 1)
        return ev.xmap.window;
    }
    usleep(200);
  }
  return 0;
}

// Whether every sample point of the window shows `colour` on screen.
bool page_shows(Display* dpy, Window w, unsigned long colour) {
  int x0 = 0, y0 = 0;
  Window child;
  if (!XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x0, &y0, &child)) return false;
  for (const auto& p : kPoints) {
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x0 + p[0], y0 + p[1], 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    if (pixel != colour) return false;
  }
  return true;
}

// Milliseconds from `from` until the page shows, or -1 after 20 s.
double until_page(Display* dpy, Window w, unsigned long colour, double from) {
  while (now_ms() - from < 20000) {
    if (page_shows(dpy, w, colour)) return now_ms() - from;
    usleep(500);
  }
  return -1;
}

// One line of the program's answers.
std::optional<std::string> read_line(FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') return line;
    line += static_cast<char>(c);
  }
  return std::nullopt;
}

bool ask(FILE* out, FILE* in, const std::string& command, std::string* reply = nullptr) {
  std::fprintf(out, "%s\n", command.c_str());
  std::fflush(out);
  auto line = read_line(in);
  if (reply && line) *reply = *line;
  return line.has_value();
}

bool maps_engine(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libwebkitgtk-6.0") != std::string::npos) return true;
  return false;
}

pid_t parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');
  if (end == std::string::npos) return 0;
  int ppid = 0;
  std::sscanf(text.c_str() + end + 2, "%*c %d", &ppid);
  return ppid;
}

// The processes below `pid` (the sandbox probe's bwrap, the web and network processes).
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    for (pid_t p = parent_of(e->d_name); p > 1; p = parent_of(std::to_string(p)))
      if (p == pid) {
        found.push_back(std::atoi(e->d_name));
        break;
      }
  }
  closedir(dir);
  return found;
}

bool has_descendants(pid_t pid) { return !descendants(pid).empty(); }

long rss_kb(pid_t pid) { return timbok::bench::field_kb("/proc/" + std::to_string(pid) + "/status", "VmRSS:"); }

// xdotool's click, timed from before xdotool starts: its own start-up counts against the game.
void click(Window w, int x, int y) {
  const pid_t x_do = spawn({"xdotool", "mousemove", "--window", std::to_string(w), std::to_string(x), std::to_string(y), "click", "1"});
  waitpid(x_do, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string label = "run";
  unsigned long colour = 0x1e90ff;
  bool click_start = false, click_window = false;
  std::string at_page;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string a = argv[i];
    if (a == "--label" && i + 1 < argc) label = argv[++i];
    else if (a == "--colour" && i + 1 < argc) colour = std::strtoul(argv[++i], nullptr, 16);
    else if (a == "--click-start") click_start = true;
    else if (a == "--click-window") click_window = true;
    else if (a == "--at-page" && i + 1 < argc) at_page = argv[++i];
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s [--label TEXT] [--colour RRGGBB] [--click-start | --click-window] [--at-page COMMAND] "
                 "PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }

  pid_t xvfb = -1;
  Display* dpy = open_private_display(xvfb);
  if (!dpy) return 1;

  int to_program[2], from_program[2];
  if (pipe2(to_program, O_CLOEXEC) != 0 || pipe2(from_program, O_CLOEXEC) != 0) {
    stop(xvfb);
    return 1;
  }
  const double start = now_ms();
  const pid_t program = spawn(std::vector<std::string>(argv + i, argv + argc),
                              {.stdin_fd = to_program[0], .stdout_fd = from_program[1]});
  close(to_program[0]);
  close(from_program[1]);
  FILE* out = fdopen(to_program[1], "w");
  FILE* in = fdopen(from_program[0], "r");
  auto fail = [&](const char* why) {
    std::fprintf(stderr, "%s: %s\n", label.c_str(), why);
    stop(program);
    stop(xvfb);
    return 1;
  };

  const Window window = wait_for_window(dpy, 20000);
  if (!window) return fail("no window within 20 s");
  double page_ms = -1;
  int engine_before_click = -1;
  if (click_window) {
    const double shown = now_ms();
    while (now_ms() - shown < 20000 && !maps_engine(program)) usleep(5000);
    usleep(500000);
    engine_before_click = maps_engine(program) ? 1 : 0;
    const double clicked = now_ms();
    click(window, 400, 300);
    page_ms = until_page(dpy, window, colour, clicked);
  } else if (!click_start) {
    page_ms = until_page(dpy, window, colour, start);
  } else {
    std::string rects;
    if (!ask(out, in, "rects", &rects)) return fail("no answer to rects");
    std::smatch m;
    if (!std::regex_search(rects, m, std::regex(R"re("B":\[(\d+),(\d+),(\d+),(\d+)\])re"))) return fail("no start button");
    const int bx = std::stoi(m[1]) + std::stoi(m[3]) / 2, by = std::stoi(m[2]) + std::stoi(m[4]) / 2;
    if (!ask(out, in, "caption B на сайт") || !ask(out, in, "prepare")) return fail("no answer to the last message");
    // The player reads the message: the engine loads and the sandbox probe ends meanwhile.
    const double shown = now_ms();
    while (now_ms() - shown < 20000 && (!maps_engine(program) || has_descendants(program))) usleep(5000);
    usleep(500000);
    engine_before_click = maps_engine(program) ? 1 : 0;
    const double clicked = now_ms();
    click(window, bx, by);
    page_ms = until_page(dpy, window, colour, clicked);
  }
  if (page_ms < 0) return fail("the page did not show within 20 s");
  usleep(1000000);
  long all_rss = rss_kb(program);
  for (pid_t p : descendants(program)) all_rss += std::max(rss_kb(p), 0L);
  std::printf("%s page_ms=%.1f ui_rss_kb=%ld all_rss_kb=%ld", label.c_str(), page_ms, rss_kb(program), all_rss);
  if (!at_page.empty()) {
    const pid_t command = spawn({"sh", "-c", "PID=" + std::to_string(program) + "; " + at_page});
    waitpid(command, nullptr, 0);
  }
  if (engine_before_click >= 0) std::printf(" engine_before_click=%d", engine_before_click);
  std::printf("\n");
  std::fflush(stdout);
  std::fclose(out);
  stop(program);
  std::fclose(in);
  XCloseDisplay(dpy);
  stop(xvfb);
  return 0;
}
