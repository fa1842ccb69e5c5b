#!/usr/bin/env bash
# The game on GTK's cairo renderer (its default) against GTK's GL renderer, beside two yardsticks
# drawn both ways: the smallest gtkmm window and a 320 x 320 area redrawn 50 times a second.
# Per run: time to the first frame, memory, and CPU while playing (the game's start button is
# clicked twice a second, so a game that ends starts again). Every run has an Xvfb of its own
# (-displayfd); rounds alternate cairo and GL. Usage (after cmake --preset dev && cmake --build
# --preset dev; another build folder: TIMBOK_BUILD=build/NAME):
#   tools/measure-renderer.sh [ROUNDS [PLAY_SECONDS]]        rounds, then medians and ratios
#   tools/measure-renderer.sh round cairo|gl [PLAY_SECONDS]  one round: a line per program
#   tools/measure-renderer.sh summary FILE...                medians and ratios of those lines
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/measure-common.sh
probe=$build/bench/timbok_renderer_probe

round() {  # RENDERER PLAY_SECONDS
  local renderer=$1 seconds=$2
  # The game chooses cairo itself when GSK_RENDERER is unset: measured as it ships.
  if [ "$renderer" = cairo ]; then
    env -u GSK_RENDERER "$probe" --label "game/$renderer" --seconds "$seconds" --click 204,329 "$build/app/timbok"
  else
    GSK_RENDERER=$renderer "$probe" --label "game/$renderer" --seconds "$seconds" --click 204,329 "$build/app/timbok"
  fi
  GSK_RENDERER=$renderer "$probe" --label "window/$renderer" --seconds "$seconds" "$build/bench/timbok_minimal_window"
  GSK_RENDERER=$renderer "$probe" --label "redraw/$renderer" --seconds "$seconds" "$build/bench/timbok_redraw_window"
}

# Medians per program and renderer, then GL / cairo: the median of the ratios of runs taken side
# by side (the k-th GL run against the k-th cairo run), which holds when the machine's speed drifts.
summary() {
  grep -h 'first_frame_ms=' "$@" | awk "$measure_stats"'
    {
      split($1, lr, "/"); p = lr[1]; r = lr[2]
      if (!(p in seen)) { seen[p] = 1; programs[++np] = p }
      k = ++runs[p "/" r]
      for (i = 2; i <= NF; i++) { split($i, kv, "="); f = kv[1]; if (!(f in fseen)) { fseen[f] = 1; fields[++nf] = f }
        value[p "/" r, f] = value[p "/" r, f] " " kv[2]; at[p "/" r, f, k] = kv[2] }
    }
    END {
      printf "%-14s %5s", "median", "runs"; for (j = 1; j <= nf; j++) printf " %15s", fields[j]; print ""
      for (i = 1; i <= np; i++) for (q = 1; q <= 2; q++) {
        key = programs[i] "/" (q == 1 ? "cairo" : "gl"); if (!(key in runs)) continue
        printf "%-14s %5d", key, runs[key]; for (j = 1; j <= nf; j++) printf " %15.1f", median(value[key, fields[j]]); print ""
      }
      printf "%-14s %5s", "gl / cairo", "pairs"; for (j = 1; j <= nf; j++) printf " %15s", fields[j]; print ""
      for (i = 1; i <= np; i++) {
        c = programs[i] "/cairo"; g = programs[i] "/gl"; n = runs[c] < runs[g] ? runs[c] : runs[g]
        if (n == 0) continue
        printf "%-14s %5d", programs[i], n
        for (j = 1; j <= nf; j++) {
          list = ""; for (k = 1; k <= n; k++) if (at[c, fields[j], k] > 0) list = list " " at[g, fields[j], k] / at[c, fields[j], k]
          if (list == "") printf " %15s", "-"; else printf " %15.2f", median(list)
        }
        print ""
      }
    }'
}

case "${1:-}" in
  round) round "${2:?cairo or gl}" "${3:-5}" ;;
  summary) shift; summary "$@" ;;
  *)
    rounds=${1:-7} seconds=${2:-5}
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    round cairo 1 > /dev/null; round gl 1 > /dev/null  # warm the caches
    for ((r = 1; r <= rounds; r++)); do
      round cairo "$seconds" | tee -a "$out"
      round gl "$seconds" | tee -a "$out"
    done
    summary "$out"
    ;;
esac
