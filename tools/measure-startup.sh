#!/usr/bin/env bash
# Start-up of timbok against its floor: the smallest gtkmm 4 window started with the game's own
# settings (bench/floor_window.cpp). Each run has an Xvfb of its own (-displayfd), through
# bench/renderer_probe.cpp: exec to the first frame, the CPU used by then (all threads) and RSS
# one second after it. Rounds alternate floor and game; each ratio is game / floor within a round,
# and the summary gives their min / median / max. Usage (after cmake --preset dev && cmake --build
# --preset dev; another build folder: TIMBOK_BUILD=build/NAME):
#   tools/measure-startup.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/measure-common.sh
rounds=${1:-15}
probe=$build/bench/timbok_renderer_probe
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() { "$probe" --label "$1" --seconds 0 "$2" >> "$out"; }
run warm "$build/bench/timbok_floor_window" && run warm "$build/app/timbok"  # caches warmed, not counted
: > "$out"
for ((r = 0; r < rounds; r++)); do
  run floor "$build/bench/timbok_floor_window"
  run game "$build/app/timbok"
done
awk "$measure_stats"'
  {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[$1, kv[1]] = kv[2]; all[$1, kv[1]] = all[$1, kv[1]] " " kv[2] }
    if ($1 == "game") for (k = 1; k <= 3; k++) { n = names[k]; ratio[n] = ratio[n] " " f["game", n] / f["floor", n] }
  }
  BEGIN { names[1] = "first_frame_ms"; names[2] = "first_frame_cpu_ms"; names[3] = "rss_kb" }
  END {
    printf "%-20s %10s %10s   game/floor per round: %s\n", "median", "floor", "game", "min / median / max"
    for (k = 1; k <= 3; k++) {
      n = names[k]
      printf "%-20s %10.1f %10.1f   %.2f / %.2f / %.2f\n", n, median(all["floor", n]), median(all["game", n]),
             minmax(ratio[n], "min"), median(ratio[n]), minmax(ratio[n], "max")
    }
  }' "$out"
