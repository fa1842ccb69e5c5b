#!/usr/bin/env bash
# A long fuzz run on one core at speed, then every input it kept replayed under the full
# sanitizers, then where the corpus ends. Coverage guidance runs on the fuzz preset
# (UndefinedBehaviorSanitizer's cheap checks); the fuzz-full preset's AddressSanitizer and
# UndefinedBehaviorSanitizer see each kept input afterwards.
#   tools/fuzz/run.sh [SECONDS] [CORPUS_DIR]   (600 s and build/fuzz/corpus by default)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
corpus=${2:-build/fuzz/corpus}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target timbok_replay_fuzzer timbok_fuzz_seeds
cmake --preset fuzz-full >/dev/null
cmake --build --preset fuzz-full --target timbok_replay_fuzzer
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=$work/seeds
build/fuzz/tools/timbok_fuzz_seeds "$seeds"
mkdir -p "$corpus"
# The seeds are the corpus's start: kept in it, so its spread counts the levels they reach and a
# later run from the corpus alone still starts from the final win. New seeds replace old ones.
cp "$seeds"/* "$corpus"/
log=$work/log
# A crash, a broken invariant or a sanitizer report ends the run with the log's end shown.
run() {
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz: FAILED: $*" >&2
    exit 1
  fi
  grep -E '^#[0-9]+ +(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$log" || true
}
echo "fuzz: $seconds s on one core, UndefinedBehaviorSanitizer's cheap checks"
run build/fuzz/tools/timbok_replay_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/ -dict=tools/fuzz/replay.dict "$corpus"
echo "fuzz: every kept input under AddressSanitizer and UndefinedBehaviorSanitizer"
run build/fuzz-full/tools/timbok_replay_fuzzer -runs=0 -detect_leaks=0 -max_len=65536 -timeout=30 -artifact_prefix=build/fuzz-full/ "$corpus"
tools/fuzz/spread.sh build/fuzz/tools/timbok_replay_fuzzer "$corpus"
