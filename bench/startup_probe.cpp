// Start-up probe: launches a program N times and reports, per run, the time from exec until its
// first top-level window is mapped, and its memory (RSS and PSS) one second after that.
// Usage: timbok_startup_probe RUNS PROGRAM [ARGS...]   (needs an X display)
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "measure.h"

namespace {

using timbok::bench::field_kb;
using timbok::bench::now_ms;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  std::vector<double> times, rss, pss;
  for (int r = 0; r < runs; ++r) {
    XSync(dpy, True);
    const double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    double mapped = -1;
    while (mapped < 0 && now_ms() - start < 20000) {
      while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type != MapNotify) continue;
        XWindowAttributes a;
        // GTK maps a 1 x 1 leader window off screen first; the game window is the real one.
        if (XGetWindowAttributes(dpy, ev.xmap.window, &a) && a.width > 1 && a.height > 1) mapped = now_ms();
      }
      usleep(200);
    }
    usleep(1000000);
    std::string proc = "/proc/" + std::to_string(pid);
    rss.push_back(static_cast<double>(field_kb(proc + "/status", "VmRSS:")));
    pss.push_back(static_cast<double>(field_kb(proc + "/smaps_rollup", "Pss:")));
    times.push_back(mapped - start);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::printf("run %d: mapped after %.1f ms, RSS %.0f kB, PSS %.0f kB\n", r + 1, times.back(), rss.back(), pss.back());
  }
  std::printf("median: mapped after %.1f ms, RSS %.0f kB, PSS %.0f kB\n", median(times), median(rss), median(pss));
  XCloseDisplay(dpy);
  return 0;
}
