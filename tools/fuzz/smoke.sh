#!/usr/bin/env bash
# A short fuzz run for CI: builds the fuzz-full preset (AddressSanitizer and
# UndefinedBehaviorSanitizer), writes the seed sessions, checks that they
# still reach the final win, then fuzzes from them for about a minute. Any crash, sanitizer
# report or broken invariant fails the run. Usage: tools/fuzz/smoke.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=${TIMBOK_FUZZ_BUILD:-build/fuzz-full}
cmake --preset fuzz-full -B "$build" >/dev/null
cmake --build "$build" --target timbok_replay_fuzzer timbok_fuzz_seeds timbok-replay
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/timbok_fuzz_seeds" "$work/seeds"
last=$("$build/tools/timbok-replay" < "$work/seeds/site.replay" | tail -n 1)
case "$last" in
  *'"level":6'*'"W":[800,600]'* | *'"W":[800,600]'*'"level":6'*) ;;
  *) echo "smoke: the seed sessions no longer reach the site: $last" >&2; exit 1 ;;
esac

mkdir "$work/corpus"
# Leaks are not looked for (ASAN_OPTIONS above); without -detect_leaks=0 libFuzzer still runs an
# input that ends with more blocks allocated than freed (library caches filling) a second time,
# for a leak check that never comes.
"$build/tools/timbok_replay_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 \
  -print_final_stats=1 -artifact_prefix="$build/" -dict=tools/fuzz/replay.dict "$work/corpus" "$work/seeds"
