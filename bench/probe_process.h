// What the window probes share: a program started with its output kept out of ours, stopped
// however it behaves, and an X server of the probe's own.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace timbok::bench {

struct Spawn {
  int keep_fd = -1;  // left open in the program (-displayfd's pipe)
  int stdin_fd = -1, stdout_fd = -1;  // the program's standard input and output, or /dev/null
};

inline pid_t spawn(const std::vector<std::string>& argv, Spawn how = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (how.keep_fd >= 0) fcntl(how.keep_fd, F_SETFD, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(how.stdin_fd >= 0 ? how.stdin_fd : null, 0);
    dup2(how.stdout_fd >= 0 ? how.stdout_fd : null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A private Xvfb on the display it picks itself; its name (":N"), or empty when it did not start.
inline std::string start_xvfb(pid_t& pid) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return {};
  pid = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
              {.keep_fd = ready[1]});
  close(ready[1]);
  std::string number;
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty() || waitpid(pid, nullptr, WNOHANG) != 0) return {};
  return ":" + number;
}

// That Xvfb, named in DISPLAY for the programs started from now on, and our connection to it,
// watching the root's children come and go; X errors are ignored (a window may be gone by the time
// we ask about it). Null when the server did not start, with xvfb stopped and the reason printed.
inline Display* open_private_display(pid_t& xvfb) {
  const std::string display = start_xvfb(xvfb);
  Display* dpy = display.empty() ? nullptr : (setenv("DISPLAY", display.c_str(), 1), XOpenDisplay(nullptr));
  if (!dpy) {
    std::fprintf(stderr, "Xvfb did not start\n");
    stop(xvfb);
    return nullptr;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  return dpy;
}

}  // namespace timbok::bench
