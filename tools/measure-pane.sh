#!/usr/bin/env bash
# The pane against two bare WebKitGTK windows: how long from the click on "на сайт" until the
# site's page shows in the game's window, against a cold bare WebKitGTK 6 window's exec until the
# same page shows (bench/bare_webview_window.cpp), and against a warm one's click until it shows
# (bench/warm_webview_window.cpp: a gtkmm window with the engine loaded at start and its view made
# on the click), both started with the game's own settings. Beside the times, the memory a
# second after the page shows: the game's own process and all the pane's processes, against the
# warm window's. One loopback
# HTTPS server of this script's own serves a page of one colour; each run has an Xvfb of its own
# (bench/pane_probe.cpp); the two alternate within a round, and the ratio is taken within it.
# The game is the test build's harness (the game's window, which can be brought to the last
# message): the probe has the pane prepared, as the last message does, and waits until the
# engine is loaded before it clicks.
# Usage (after cmake --preset dev && cmake --build --preset dev): tools/measure-pane.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/measure-common.sh
rounds=${1:-11}
probe=$build/bench/timbok_pane_probe
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$work/site" "$HOME"
printf '%s\n' '<!doctype html><html><head><meta charset="utf-8"><title>page</title></head>' \
  '<body style="margin:0;background:#1e90ff"><div style="height:2000px"></div></body></html>' > "$work/site/index.html"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
python3 tests/support/tls_server.py --cert "$work/cert.pem" --key "$work/key.pem" --ports "$work/ports" \
  --log "$work/log" --site "$work/site" --lifetime 3600 &
server=$!
for ((i = 0; i < 100; i++)); do [[ -s $work/ports ]] && break; sleep 0.05; done
port=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["https"])' "$work/ports")
out=$work/out
bare() { "$probe" --label bare "$build/bench/timbok_bare_webview_window" "https://127.0.0.1:$port/" "$work/cert.pem" 127.0.0.1 >> "$out"; }
warm() { "$probe" --label warm --click-window "$build/bench/timbok_warm_webview_window" "https://127.0.0.1:$port/" "$work/cert.pem" 127.0.0.1 >> "$out"; }
game() { "$probe" --label game --click-start "$build/app/timbok-window-harness" --site "127.0.0.1:$port" --trust 127.0.0.1 "$work/cert.pem" >> "$out"; }
bare && warm && game  # caches warmed, not counted
: > "$out"
for ((r = 0; r < rounds; r++)); do bare; warm; game; done
awk "$measure_stats"'
  { for (i = 2; i <= NF; i++) { split($i, kv, "="); f[$1, kv[1]] = kv[2]; all[$1, kv[1]] = all[$1, kv[1]] " " kv[2] }
    if ($1 == "game") {
      by_cold = by_cold " " f["game", "page_ms"] / f["bare", "page_ms"]
      by_warm = by_warm " " f["game", "page_ms"] / f["warm", "page_ms"]
      ui = ui " " f["game", "ui_rss_kb"] / f["warm", "ui_rss_kb"]
      every = every " " f["game", "all_rss_kb"] / f["warm", "all_rss_kb"]
      if (f["game", "engine_before_click"] != 1) cold++
    } }
  function line(name, list) { printf "%-34s %.2f / %.2f / %.2f\n", name, minmax(list, "min"), median(list), minmax(list, "max") }
  END {
    printf "cold bare window, exec to page:    %7.1f ms (median)\n", median(all["bare", "page_ms"])
    printf "warm bare window, click to page:   %7.1f ms (median)\n", median(all["warm", "page_ms"])
    printf "game, click to page:               %7.1f ms (median)\n", median(all["game", "page_ms"])
    printf "RSS, own process: warm %.1f MiB, game %.1f MiB; all processes: warm %.1f MiB, game %.1f MiB (medians)\n",
           median(all["warm", "ui_rss_kb"]) / 1024, median(all["game", "ui_rss_kb"]) / 1024,
           median(all["warm", "all_rss_kb"]) / 1024, median(all["game", "all_rss_kb"]) / 1024
    print "per round, min / median / max:"
    line("  game click / cold exec", by_cold)
    line("  game click / warm click", by_warm)
    line("  game / warm RSS, own process", ui)
    line("  game / warm RSS, all processes", every)
    if (cold) printf "rounds where the engine was not loaded before the click: %d\n", cold
  }' "$out"
