#!/usr/bin/env bash
# Where the inputs of a corpus end: how many at each level, at the final win and in the pane.
# Each input is run once by the fuzz target, under its own limits (tools/fuzz/README.md).
#   tools/fuzz/spread.sh FUZZER CORPUS_DIR
set -euo pipefail
fuzzer=$1 corpus=$2
total=$(find "$corpus" -type f | wc -l)
[[ $total -gt 0 ]] || { echo "spread: $corpus is empty" >&2; exit 1; }
ends=$(TIMBOK_FUZZ_SPREAD=1 ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -runs=0 -detect_leaks=0 -max_len=65536 \
         "$corpus" 2>&1 | grep '^timbok-spread ' || true)
count() { grep -c -- "$1" <<<"$ends" || true; }
echo "corpus: $total inputs, $(wc -l <<<"$ends") run"
for level in 0 1 2 3 4 5 6; do
  printf '  ending at level %d: %d\n' "$level" "$(count "level=$level ")"
done
beyond=$(grep -vc -- 'level=0 ' <<<"$ends" || true)
printf '  beyond level 0: %d (%d%%)\n' "$beyond" $((100 * beyond / total))
printf '  at the final win: %d; in the pane: %d\n' "$(count 'win=1')" "$(count 'pane=1')"
