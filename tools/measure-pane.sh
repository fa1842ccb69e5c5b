#!/usr/bin/env bash
# The pane against a bare WebKitGTK window: how long from the click on "на сайт" until the
# site's page shows in the game's window, against a bare WebKitGTK 6 window's exec until the same
# page shows (bench/bare_webview_window.cpp, started with the game's own settings). One loopback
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
game() { "$probe" --label game --click-start "$build/app/timbok-window-harness" --site "127.0.0.1:$port" --trust 127.0.0.1 "$work/cert.pem" >> "$out"; }
bare && game  # caches warmed, not counted
: > "$out"
for ((r = 0; r < rounds; r++)); do bare; game; done
awk "$measure_stats"'
  { for (i = 2; i <= NF; i++) { split($i, kv, "="); f[$1, kv[1]] = kv[2] }
    all[$1] = all[$1] " " f[$1, "page_ms"]
    if ($1 == "game") { ratio = ratio " " f["game", "page_ms"] / f["bare", "page_ms"]; if (f["game", "engine_before_click"] != 1) cold++ } }
  END {
    printf "bare window, exec to page:   %7.1f ms (median)\n", median(all["bare"])
    printf "game, click to page:         %7.1f ms (median)\n", median(all["game"])
    printf "game / bare per round:       %.2f / %.2f / %.2f (min / median / max)\n", minmax(ratio, "min"), median(ratio), minmax(ratio, "max")
    if (cold) printf "rounds where the engine was not loaded before the click: %d\n", cold
  }' "$out"
