#!/usr/bin/env bash
# The desktop entry and the configured catalogue entry pass their validators without a word.
# usage: catalogue_check.sh DESKTOP_FILE METAINFO_FILE SITE_HOST VERSION
set -uo pipefail

desktop=$1 metainfo=$2 host=$3 version=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (tools/deps.sh --with-desktop-tests)"; exit 1; }
done

out=$(desktop-file-validate "$desktop" 2>&1); rc=$?
[ $rc -eq 0 ] || fail "desktop-file-validate exit status $rc"
[ -z "$out" ] || fail "desktop-file-validate says:"$'\n'"$out"

out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1); rc=$?
[ $rc -eq 0 ] || fail "appstreamcli exit status $rc"
while IFS= read -r line; do
  case "$line" in
    "" | "✔ Validation was successful"*) ;;
    *) fail "appstreamcli says: $line" ;;
  esac
done <<<"$out"

# The configured file names this build's site and version, and nothing is left unreplaced.
grep -q '@[A-Z_]*@' "$metainfo" && fail "unreplaced @VAR@ in $metainfo"
grep -qF "<url type=\"homepage\">https://$host/</url>" "$metainfo" || fail "homepage is not https://$host/"
grep -qF "<image>https://$host/screenshot.png</image>" "$metainfo" || fail "screenshot is not on https://$host/"
grep -qF "<release version=\"$version\" " "$metainfo" || fail "no release $version"

[ $failed -eq 0 ] && echo "catalogue entries are clean"
exit $failed
