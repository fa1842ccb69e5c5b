#!/bin/bash
# The installed game finds its web engine module from its own place. For each prefix: install
# under a fresh DESTDIR, put the test build of the window beside the installed program, take the
# game to its last click on a display of our own, and check that the module mapped is the one
# under DESTDIR and that no error dialog came up.
#
# Usage: installed_module.sh CMAKE BUILD_DIR HARNESS LIBDIR GAMEDIR PREFIX...
#   LIBDIR, GAMEDIR: the configured library and program folders (relative to the prefix, or absolute).
set -euo pipefail

cmake=$1 build=$2 harness=$3 libdir=$4 gamedir=$5
shift 5

work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/timbok-install.XXXXXX")")
xvfb="" game=""

# Ends one process of ours: politely, then for good.
stop() {
  local pid=$1
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# An install rewrites the build folder's install_manifest.txt; a real install's list is put back.
manifest=$build/install_manifest.txt
[[ -f $manifest ]] && cp -p "$manifest" "$work/manifest"
cleanup() {
  stop "$game"
  stop "$xvfb"
  if [[ -f $work/manifest ]]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  [[ -s $work/game.log ]] && { echo "--- the window's messages:" >&2; cat "$work/game.log" >&2; }
  exit 1
}

# Waits up to about ten seconds for a command to succeed.
wait_for() {
  for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done
  "$@"
}

# One line to the window and its one-line answer, in $reply.
ask() {
  echo "$1" >&"$to_game"
  reply=""
  read -r -t 10 reply <&"$from_game"
}

windows() { xdotool search --onlyvisible --name '^тимбок$' 2>/dev/null | wc -l; }

setpriv --pdeathsig KILL -- Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for test -s "$work/display" || fail "Xvfb gave no display number: $(cat "$work/xvfb.log")"
kill -0 "$xvfb" 2>/dev/null || fail "Xvfb died: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"

# The window's environment is a fresh player's, nothing of the machine's session: its own home
# and runtime folder, no session bus, and a dbus-launch first on PATH that refuses to start one.
mkdir -p "$work/home" "$work/run" "$work/bin"
chmod 700 "$work/run"
printf '#!/bin/sh\necho "$*" >> "%s/autolaunches"\nexit 1\n' "$work" >"$work/bin/dbus-launch"
chmod +x "$work/bin/dbus-launch"
player_env=(env -i "DISPLAY=$DISPLAY" GDK_BACKEND=x11 LANG=C.UTF-8 "HOME=$work/home" "XDG_RUNTIME_DIR=$work/run"
            "PATH=$work/bin:/usr/bin:/bin")
for keep in UBSAN_OPTIONS LSAN_OPTIONS; do
  [[ -n ${!keep:-} ]] && player_env+=("$keep=${!keep}")
done
# The window loads the web engine, in whose processes LeakSanitizer's tracer crashes: leaks are
# checked in every window without it, not here.
[[ -n ${ASAN_OPTIONS:-} ]] && player_env+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")

for prefix in "$@"; do
  dest="$work/dest${prefix//\//-}"
  mkdir -p "$dest"
  DESTDIR=$dest "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || fail "install: $(cat "$work/install.log")"

  case $libdir in /*) moddir=$dest$libdir/timbok ;; *) moddir=$dest$prefix/$libdir/timbok ;; esac
  case $gamedir in /*) bindir=$dest$gamedir ;; *) bindir=$dest$prefix/$gamedir ;; esac
  module=$moddir/libtimbok-webview.so
  [[ -f $module ]] || fail "$prefix: no module at $module; installed: $(cd "$dest" && find . -name '*.so')"
  [[ -x $bindir/timbok ]] || fail "$prefix: no program at $bindir/timbok"
  # Only the installed copy may be found: nothing lies beside the program.
  [[ ! -e $bindir/libtimbok-webview.so ]] || fail "$prefix: a module beside the program"
  cp "$harness" "$bindir/timbok-window-harness"

  # The window's command channel: two pipes, held open at our end for reading and writing so
  # that neither side blocks on opening them.
  rm -f "$work/in" "$work/out"
  mkfifo "$work/in" "$work/out"
  exec {to_game}<>"$work/in" {from_game}<>"$work/out"
  setpriv --pdeathsig KILL -- "${player_env[@]}" "$bindir/timbok-window-harness" <"$work/in" >"$work/out" 2>"$work/game.log" &
  game=$!

  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^тимбок$' | head -n 1) || true
  [[ -n $wid ]] || fail "$prefix: no window appeared"
  xdotool windowfocus --sync "$wid"
  ask dump && [[ $reply == '{'* ]] || fail "$prefix: no state from the window: '$reply'"
  ask "caption B на сайт" && [[ $reply == ok ]] || fail "$prefix: caption not set: '$reply'"
  ! grep -qF libtimbok-webview "/proc/$game/maps" || fail "$prefix: the module was loaded before the pane was used"

  # The start button's middle, from the window's own report of its controls.
  ask rects && [[ $reply == '{'* ]] || fail "$prefix: no rectangles from the window: '$reply'"
  read -r bx by < <(python3 -c 'import json, sys; x, y, w, h = json.loads(sys.argv[1])["B"]; print(x + w // 2, y + h // 2)' "$reply")
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove --sync $((X + bx)) $((Y + by)) click 1
  wait_for grep -qF "$module" "/proc/$game/maps" ||
    fail "$prefix: $module not mapped ($(windows) windows: an error dialog?);" \
      "web engine modules mapped: $(grep -F libtimbok-webview "/proc/$game/maps" || echo none)"
  ask dump || fail "$prefix: no state after the last click"  # its handler has returned, dialog and all
  [[ $(windows) -eq 1 ]] || fail "$prefix: $(windows) windows after the last click (an error dialog?)"

  echo quit >&"$to_game"
  wait "$game" || fail "$prefix: the window did not end cleanly: exit status $?"
  game=""
  exec {to_game}>&- {from_game}>&-
  echo "$prefix: $module loaded"
done
[[ ! -e $work/autolaunches ]] || fail "something tried to start a session bus: $(cat "$work/autolaunches")"
