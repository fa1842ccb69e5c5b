// Renderer probe: one run of PROGRAM on an X server of its own (Xvfb -displayfd), as
// startup_probe measures start-up, and then while it plays. Prints one line: the time from exec
// until the program's window is mapped and until its first frame (the first drawing into that
// window that shows more than its background, seen through the DAMAGE extension), its memory (RSS and PSS) one second after the
// first frame, and the CPU it uses over the next SECONDS while the probe clicks at X,Y twice a
// second (the game's start button: a game that ends starts again at once; a disabled button
// ignores the click). With --at-frame, COMMAND runs (through sh, with $PID set to the program's)
// the moment the first frame is seen, before anything else: callgrind_control -d "$PID" takes the
// instructions to the first frame of a program started under callgrind.
// Usage: timbok_renderer_probe [--label TEXT] [--seconds N] [--click X,Y] [--at-frame COMMAND]
//        PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "measure.h"
#include "probe_process.h"

namespace {

using timbok::bench::field_kb;
using timbok::bench::now_ms;
using timbok::bench::open_private_display;
using timbok::bench::spawn;
using timbok::bench::stop;

// User plus system time of a process, all its threads, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end = text.rfind(')');  // the name may hold spaces
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {  // field 3 is the state
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      return utime + stime;
    }
  }
  return -1;
}

// CPU time of a process so far, all its threads, in milliseconds, from the scheduler's nanosecond
// counts (clock ticks are too coarse for a start-up). A thread that has ended is gone from
// /proc, so the last count seen of each is kept: a program that loads its fonts in a thread of
// their own (Pango does) must not look cheaper than one that loads them on its main thread.
// Called often while the program starts, so a short-lived thread is seen.
class ThreadTimes {
public:
  explicit ThreadTimes(pid_t pid) : m_tasks("/proc/" + std::to_string(pid) + "/task") {}
  double ms() {
    if (DIR* dir = opendir(m_tasks.c_str())) {
      while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(m_tasks + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns) m_seen[std::atol(e->d_name)] = ns / 1e6;
      }
      closedir(dir);
    }
    double total = 0;
    for (const auto& [tid, ms] : m_seen) total += ms;
    return total;
  }

private:
  std::string m_tasks;
  std::map<long, double> m_seen;
};

// Whether the window shows one colour only (its background), or nothing.
bool uniform(Display* dpy, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, w, &a)) return true;
  XImage* image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return true;
  const unsigned long first = XGetPixel(image, 0, 0);
  bool same = true;
  for (int y = 0; same && y < a.height; ++y)
    for (int x = 0; same && x < a.width; ++x) same = XGetPixel(image, x, y) == first;
  XDestroyImage(image);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  std::string label = "run";
  double seconds = 5;
  int click_x = -1, click_y = -1;
  std::string at_frame;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    const std::string a = argv[i];
    if (a == "--label") label = argv[i + 1];
    else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (a == "--click") std::sscanf(argv[i + 1], "%d,%d", &click_x, &click_y);
    else if (a == "--at-frame") at_frame = argv[i + 1];
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s [--label TEXT] [--seconds N] [--click X,Y] [--at-frame COMMAND] PROGRAM [ARGS...]\n",
                 argv[0]);
    return 2;
  }

  pid_t xvfb = -1;
  Display* dpy = open_private_display(xvfb);
  if (!dpy) return 1;
  int damage_event = 0, damage_error = 0;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    std::fprintf(stderr, "no DAMAGE on the X server\n");
    stop(xvfb);
    return 1;
  }

  const double start = now_ms();
  const pid_t program = spawn(std::vector<std::string>(argv + i, argv + argc));
  double mapped = -1, frame = -1, frame_cpu = -1;
  ThreadTimes threads(program);
  Window window = 0;
  // A program under valgrind takes far longer to its first frame.
  const double patience_ms = at_frame.empty() ? 20000 : 600000;
  while (frame < 0 && now_ms() - start < patience_ms && waitpid(program, nullptr, WNOHANG) == 0) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == CreateNotify) {
        // Watched from its creation, so no drawing is missed.
        XDamageCreate(dpy, ev.xcreatewindow.window, XDamageReportNonEmpty);
      } else if (ev.type == MapNotify && !window) {
        XWindowAttributes a;
        // GTK maps a 1 x 1 leader window off screen first; the program's window is the real one.
        if (XGetWindowAttributes(dpy, ev.xmap.window, &a) && a.width > 1 && a.height > 1) {
          window = ev.xmap.window;
          mapped = now_ms();
        }
      } else if (ev.type == damage_event + XDamageNotify) {
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
        XDamageSubtract(dpy, d.damage, None, None);  // report the next drawing too
        // The server paints the background when the window is mapped: that is no frame yet.
        if (window && d.drawable == window && !uniform(dpy, window)) frame = now_ms(), frame_cpu = threads.ms();
      }
    }
    if (frame < 0) threads.ms();
    usleep(200);
  }
  if (frame < 0) {
    std::fprintf(stderr, "%s: no frame within %.0f s\n", label.c_str(), patience_ms / 1000);
    stop(program);
    stop(xvfb);
    return 1;
  }

  if (!at_frame.empty()) {
    const pid_t command = spawn({"sh", "-c", "PID=" + std::to_string(program) + "; " + at_frame});
    waitpid(command, nullptr, 0);
  }
  usleep(1000000);
  const std::string proc = "/proc/" + std::to_string(program);
  const long rss = field_kb(proc + "/status", "VmRSS:"), pss = field_kb(proc + "/smaps_rollup", "Pss:");

  const std::string wid = std::to_string(window);
  auto click = [&] {
    if (click_x < 0) return;
    const pid_t x = spawn({"xdotool", "mousemove", "--window", wid, std::to_string(click_x), std::to_string(click_y),
                           "click", "1"});
    waitpid(x, nullptr, 0);
  };
  click();
  usleep(300000);  // the game has started before the count does
  const long before = cpu_ticks(program);
  const double from = now_ms();
  while (now_ms() - from < seconds * 1000) {
    usleep(500000);
    click();
  }
  const long used = cpu_ticks(program) - before;
  const double span_s = (now_ms() - from) / 1000;
  const double cpu_pct = 100.0 * static_cast<double>(used) / static_cast<double>(sysconf(_SC_CLK_TCK)) / span_s;

  std::printf("%s mapped_ms=%.1f first_frame_ms=%.1f first_frame_cpu_ms=%.1f rss_kb=%ld pss_kb=%ld cpu_pct=%.2f\n",
              label.c_str(), mapped - start, frame - start, frame_cpu, rss, pss, cpu_pct);
  std::fflush(stdout);
  stop(program);
  XCloseDisplay(dpy);
  stop(xvfb);
  return 0;
}
