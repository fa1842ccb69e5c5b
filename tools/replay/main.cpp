// timbok-replay: plays the game headless from commands on standard input.
#include <csignal>
#include <iostream>

#include "app/command_line.h"
#include "tools/replay/replay.h"

#ifndef TIMBOK_SITE_HOST
#error "TIMBOK_SITE_HOST must be defined by the build"
#endif

int main(int argc, char** argv) {
  if (const int status = timbok::answer_command_line(
          argc, argv, "timbok-replay",
          "Играет в «тимбоки атакуют» без окна по командам со стандартного ввода и печатает состояние в JSON\n"
          "(команды: man timbok-replay).",
          "Plays Timboks Attack headless from commands on standard input and prints its state as JSON\n"
          "(commands: man timbok-replay).",
          TIMBOK_VERSION, TIMBOK_BUG_TRACKER);
      status >= 0)
    return status;
  // A reader that closes the pipe makes a write fail, reported with status 2; not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  // Every dump flushes itself; tied, each line read would flush the output first.
  std::cin.tie(nullptr);
  return timbok::run_replay(std::cin, std::cout, std::cerr, TIMBOK_SITE_HOST);
}
