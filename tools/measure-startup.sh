#!/usr/bin/env bash
# Start-up time (exec to window mapped) and memory of timbok against the smallest gtkmm 4
# window with one label, both optimised builds, on one Xvfb, runs interleaved. Usage:
#   tools/measure-startup.sh [RUNS]      (after: cmake --preset dev && cmake --build --preset dev)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
probe=build/dev/bench/timbok_startup_probe
game=build/dev/app/timbok
yard=build/dev/bench/timbok_minimal_window
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "
  $probe 1 $yard > /dev/null; $probe 1 $game > /dev/null   # warm the caches
  echo '== yardstick: gtkmm window with one label'; $probe $runs $yard | tail -n 1
  echo '== timbok'; $probe $runs $game | tail -n 1
"
