#!/bin/sh
# home_guard.sh before STAMP | after STAMP BUILD_DIR
# Around a whole test run: "before" marks its start; "after" fails if anything in the
# developer's home is newer than the mark (the build tree and the cache of Debian roots,
# ~/.cache/timbok, aside), or a session bus was autolaunched since and keeps running.
set -eu
what=$1 stamp=$2
case $what in
  before)
    mkdir -p "$(dirname "$stamp")"
    : > "$stamp"
    ;;
  after)
    build=$(cd "$3" && pwd)
    [ -d "${HOME:-}" ] || exit 0
    new=$(find "$HOME" \( -path "$build" -o -path "$HOME/.cache/timbok" \) -prune -o -newer "$stamp" -print 2>/dev/null |
          grep -v -x -F "$HOME" || true)
    bad=0
    if [ -n "$new" ]; then
      echo "the test run wrote to the developer's home:"
      echo "$new" | head -n 20
      bad=1
    fi
    # A bus GLib autolaunched (dbus-launch --autolaunch) since the mark, still running.
    since=$(( $(date +%s) - $(stat -c %Y "$stamp") ))
    for pid in $(pgrep -f 'dbus-launch --autolaunch' || true); do
      age=$(ps -o etimes= -p "$pid" | tr -d ' ')
      if [ -n "$age" ] && [ "$age" -le "$since" ]; then
        echo "a session bus autolaunched during the run keeps running: $(ps -o args= -p "$pid")"
        bad=1
      fi
    done
    exit "$bad"
    ;;
  *) echo "usage: home_guard.sh before STAMP | after STAMP BUILD_DIR" >&2; exit 2 ;;
esac
