#!/usr/bin/env bash
# The manual pages format without a single warning from man, groff or tbl.
# usage: man_check.sh PAGE...
set -uo pipefail

command -v man >/dev/null || { echo "FAIL: man is missing (tools/deps.sh --with-desktop-tests)"; exit 1; }
[ $# -gt 0 ] || { echo "FAIL: no pages given"; exit 1; }

failed=0
for page in "$@"; do
  [ -s "$page" ] || { echo "FAIL: $page is missing or empty"; failed=1; continue; }
  # MANROFFSEQ='' keeps a local setting from adding preprocessors; the page's own '\" t line asks for tbl.
  err=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
  rc=$?
  [ $rc -eq 0 ] || { echo "FAIL: $page: man exit status $rc"; failed=1; }
  [ -z "$err" ] || { echo "FAIL: $page:"$'\n'"$err"; failed=1; }
done
[ $failed -eq 0 ] && echo "ok: $*"
exit $failed
