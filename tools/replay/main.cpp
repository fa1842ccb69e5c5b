// timbok-replay: plays the game headless from commands on standard input.
#include <iostream>

#include "tools/replay/replay.h"

#ifndef TIMBOK_SITE_HOST
#error "TIMBOK_SITE_HOST must be defined by the build"
#endif

int main() {
  std::ios::sync_with_stdio(false);
  return timbok::run_replay(std::cin, std::cout, std::cerr, TIMBOK_SITE_HOST);
}
