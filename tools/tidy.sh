#!/usr/bin/env bash
# clang-tidy with the checks in .clang-tidy over the sources of game/, toolkit/, app/, tools/ and
# assets/ (and their headers), as the dev build compiles them. Any finding fails the run.
# Usage: tools/tidy.sh [BUILD_DIR [FILE...]]   BUILD_DIR defaults to build/dev; FILEs narrow the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/dev}
shift $(( $# > 0 ? 1 : 0 ))
db=$build/compile_commands.json
if [ ! -f "$db" ]; then
  echo "tidy: no $db; configure first (cmake --preset dev)" >&2
  exit 2
fi
command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy not found (apt-get install clang-tidy)" >&2; exit 2; }

# Only translation units the build knows: a file listed here but not compiled has no flags.
mapfile -t files < <(python3 - "$db" "$root" "$@" <<'EOF'
import json, os, re, sys
db, root, wanted = sys.argv[1], sys.argv[2], [os.path.abspath(f) for f in sys.argv[3:]]
ours = re.compile(re.escape(root) + r'/(game|toolkit|app|tools|assets)/')
seen = set()
for entry in json.load(open(db)):
    path = os.path.normpath(os.path.join(entry['directory'], entry['file']))
    if ours.match(path) and (not wanted or path in wanted) and path not in seen:
        seen.add(path)
        print(path)
EOF
)
if [ ${#files[@]} -eq 0 ]; then
  echo "tidy: no matching sources in $db" >&2
  exit 2
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
header_filter="^$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(game|toolkit|app|tools|assets)/"
jobs=$(nproc)
export build out header_filter
# One log per file, printed in order afterwards, so parallel runs do not interleave.
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P"$jobs" sh -c '
  log="$out/$(printf %s "$1" | tr / _).log"
  if clang-tidy -p "$build" --quiet --header-filter="$header_filter" \
       --warnings-as-errors="*" "$1" >"$log" 2>&1; then
    rm -f "$log"
  fi
  exit 0' tidy || true

failed=0
for f in "${files[@]}"; do
  log="$out/$(printf %s "$f" | tr / _).log"
  if [ -f "$log" ]; then
    failed=$((failed + 1))
    echo "== ${f#"$root"/}"
    # clang-tidy's closing tallies say nothing the findings do not.
    grep -v -E '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? (generated|treated as errors)\.?$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$log" || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "tidy: findings in $failed of ${#files[@]} sources" >&2
  exit 1
fi
echo "tidy: ${#files[@]} sources clean"
