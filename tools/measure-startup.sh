#!/usr/bin/env bash
# Start-up of timbok against two yardsticks, both started with the game's own settings: the text
# floor, the smallest gtkmm 4 window that draws what the game's first frame shows (its captions
# through Pango, its pictures; bench/text_floor_window.cpp), and the bare floor, which draws one
# square and no text (bench/floor_window.cpp). Each run has an Xvfb of its own (-displayfd),
# through bench/renderer_probe.cpp: exec to the first frame, the CPU used by then (all threads)
# and RSS one second after it. Rounds alternate the three programs; each ratio is taken within a
# round, and the summary gives their min / median / max. Then each program once under callgrind:
# the instructions to its first frame, which repeat within a fraction of a per cent however busy
# the machine is. Usage (after cmake --preset dev && cmake --build --preset dev; another build
# folder: TIMBOK_BUILD=build/NAME; TIMBOK_INSTRUCTIONS=0 skips callgrind):
#   tools/measure-startup.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/measure-common.sh
rounds=${1:-15}
probe=$build/bench/timbok_renderer_probe
declare -A program=([floor]=$build/bench/timbok_floor_window [text]=$build/bench/timbok_text_floor_window
                    [game]=$build/app/timbok)
out=$(mktemp) grind=$(mktemp -d)
trap 'rm -rf "$out" "$grind"' EXIT
run() { "$probe" --label "$1" --seconds 0 "${program[$1]}" >> "$out"; }
run floor && run text && run game  # caches warmed, not counted
: > "$out"
for ((r = 0; r < rounds; r++)); do
  run floor
  run text
  run game
done
awk "$measure_stats"'
  {
    for (i = 2; i <= NF; i++) { split($i, kv, "="); f[$1, kv[1]] = kv[2]; all[$1, kv[1]] = all[$1, kv[1]] " " kv[2] }
    if ($1 == "game") for (k = 1; k <= 3; k++) {
      n = names[k]
      by_text[n] = by_text[n] " " f["game", n] / f["text", n]
      by_floor[n] = by_floor[n] " " f["game", n] / f["floor", n]
    }
  }
  BEGIN { names[1] = "first_frame_ms"; names[2] = "first_frame_cpu_ms"; names[3] = "rss_kb" }
  END {
    printf "%-20s %8s %8s %8s   %-22s %s\n", "median", "floor", "text", "game", "game/text (min/med/max)", "game/floor"
    for (k = 1; k <= 3; k++) {
      n = names[k]
      printf "%-20s %8.1f %8.1f %8.1f   %.2f / %.2f / %.2f       %.2f / %.2f / %.2f\n", n,
             median(all["floor", n]), median(all["text", n]), median(all["game", n]),
             minmax(by_text[n], "min"), median(by_text[n]), minmax(by_text[n], "max"),
             minmax(by_floor[n], "min"), median(by_floor[n]), minmax(by_floor[n], "max")
    }
  }' "$out"

[ "${TIMBOK_INSTRUCTIONS:-1}" = 0 ] && exit 0
command -v valgrind > /dev/null || { echo "no valgrind: instructions not counted"; exit 0; }
declare -A instructions
for p in floor text game; do
  # The dump at the first frame is the count; the program is stopped right after.
  "$probe" --label "$p" --seconds 0 --at-frame 'callgrind_control -d "$PID" > /dev/null' \
    valgrind --tool=callgrind --callgrind-out-file="$grind/$p.out" "${program[$p]}" > /dev/null
  dump=$(ls "$grind/$p.out".* 2>/dev/null | head -n1)
  [ -n "$dump" ] || { echo "$p: no callgrind dump"; exit 1; }
  instructions[$p]=$(awk '/^summary:/ { print $2; exit }' "$dump")
done
awk -v f="${instructions[floor]}" -v t="${instructions[text]}" -v g="${instructions[game]}" 'BEGIN {
  printf "instructions to the first frame: floor %.1f M, text %.1f M, game %.1f M; game/text %.3f, game/floor %.3f\n",
         f / 1e6, t / 1e6, g / 1e6, g / t, g / f
}'
