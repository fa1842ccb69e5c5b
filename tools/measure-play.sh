#!/usr/bin/env bash
# CPU while playing: the game's window (the test build's harness, which is the game's window and
# can start at a later level) with the hero at 50 ms (level 0) and at 10 ms (level 20), against
# two yardsticks started with the game's own settings: a 320 x 320 area redrawn at 50 Hz, and a
# 26 x 26 sprite moving over a static field at 50 Hz. Every run has an Xvfb of its own
# (bench/renderer_probe.cpp clicks the start button twice a second, so a game that ends starts
# again); programs alternate within each round, and ratios are taken within a round. With
# TIMBOK_BEFORE=build/OTHER the harness of that build is measured too, as "before-*".
# Usage (after cmake --preset dev && cmake --build --preset dev):
#   tools/measure-play.sh [ROUNDS [SECONDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/measure-common.sh
rounds=${1:-5}
seconds=${2:-10}
probe=$build/bench/timbok_renderer_probe
out=$(mktemp)
trap 'rm -f "$out"' EXIT
run() { local label=$1; shift; "$probe" --label "$label" --seconds "$seconds" "$@" < /dev/null >> "$out"; }
for ((r = 0; r < rounds; r++)); do
  run game-50ms --click 204,329 "$build/app/timbok-window-harness"
  run game-10ms --click 204,329 "$build/app/timbok-window-harness" --level 20
  if [[ -n ${TIMBOK_BEFORE:-} ]]; then
    run before-50ms --click 204,329 "$TIMBOK_BEFORE/app/timbok-window-harness"
    run before-10ms --click 204,329 "$TIMBOK_BEFORE/app/timbok-window-harness" --level 20
  fi
  run redraw-50hz "$build/bench/timbok_redraw_window" --as-the-game
  run sprite-50hz "$build/bench/timbok_redraw_window" --as-the-game --sprite
done
awk "$measure_stats"'
  {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "cpu_pct") cpu = kv[2] }
    if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
    all[$1] = all[$1] " " cpu; round[$1, ++k[$1]] = cpu
  }
  END {
    printf "%-12s %8s %14s %14s\n", "program", "CPU %", "/ redraw-50hz", "/ sprite-50hz"
    for (i = 1; i <= n; i++) {
      p = order[i]; a = ""; b = ""
      for (r = 1; r <= k[p]; r++) { a = a " " round[p, r] / round["redraw-50hz", r]; if (round["sprite-50hz", r] > 0) b = b " " round[p, r] / round["sprite-50hz", r] }
      printf "%-12s %8.2f %14.2f %14.2f\n", p, median(all[p]), median(a), median(b)
    }
  }' "$out"
