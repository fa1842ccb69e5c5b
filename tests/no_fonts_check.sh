#!/bin/sh
# The replay driver where fontconfig finds no font: it plays a session in which the field's
# message line is written, and dumps the state, without a crash.
set -eu
replay=$1 scenario=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig></fontconfig>\n' > "$dir/fonts.conf"
FONTCONFIG_FILE=$dir/fonts.conf "$replay" < "$scenario" > "$dir/out" 2> "$dir/err" || { echo "exit status $?"; cat "$dir/err"; exit 1; }
grep -q '"T1"' "$dir/out" || { echo "no dump"; cat "$dir/out"; exit 1; }
