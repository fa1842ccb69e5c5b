// timbok-replay: plays the game headless from commands on standard input.
#include <csignal>
#include <iostream>

#include "tools/replay/replay.h"

#ifndef TIMBOK_SITE_HOST
#error "TIMBOK_SITE_HOST must be defined by the build"
#endif

int main() {
  // A reader that closes the pipe makes a write fail, reported with status 2; not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  return timbok::run_replay(std::cin, std::cout, std::cerr, TIMBOK_SITE_HOST);
}
