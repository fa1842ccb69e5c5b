#!/usr/bin/env bash
# The README's test command on a machine that has nothing installed: a fresh minbase root of
# Debian 12 or 13 (tools/debian-root.sh) gets a copy of this tree, and `./tools/test.sh` runs in
# it as root, unchanged, with an environment of its own. A program or library that
# tools/deps.sh does not install for that release then fails here, whatever the machine running
# this has installed.
#
#   tools/test-in-fresh-root.sh [--release bookworm|trixie|forky] [LOG_DIR]
#       the release defaults to this machine's; logs go to LOG_DIR (default
#       build/fresh-root-RELEASE)
#
# The root is a mount point of its own (WebKit's sandbox needs one) in private mount and PID
# namespaces: every mount and process made in it ends with this script, however it ends. The
# package test inside it makes its own root of the same release from the same cache.
# Exits 77 (skipped) where no root can be made: not root, or no namespaces.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
say() { echo "fresh-root: $*"; }
# shellcheck source=tools/debian-root.sh
. "$src/tools/debian-root.sh"

if [[ ${1:-} == --inside ]]; then
  work=$2 cache=$3 release=$4
  root=$work/root
  # Bound onto itself, the root is a mount point, as on a real machine.
  mount --make-rprivate /
  mount --bind "$root" "$root"
  root_mount_basics "$root" "$release"
  mkdir -p "$root/root/.cache/timbok"
  mount --bind "$cache" "$root/root/.cache/timbok"
  rc=0
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 TERM=dumb bash -c 'cd /src/timbok && exec ./tools/test.sh' || rc=$?
  root_keep_downloads "$root" "$release"
  exit "$rc"
fi

release=$(root_host_release)
if [[ ${1:-} == --release ]]; then
  release=${2:?usage: $0 [--release bookworm|trixie|forky] [LOG_DIR]}
  shift 2
fi
root_release_known "$release" || { say "FAIL: no roots of '$release' (bookworm, trixie or forky)"; exit 1; }
logs=${1:-$src/build/fresh-root-$release}
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)
trap root_cleanup EXIT
trap 'exit 1' INT TERM HUP
root_possible || { say "SKIP: a fresh root needs root and mount and PID namespaces"; exit 77; }

t0=$SECONDS
tar=$(root_tarball "$release") || { say "FAIL: no fresh root of $release"; exit 1; }
work=$(root_scratch_dir timbok-fresh-root)
root_scratch+=("$work")
mkdir "$work/root"
tar -C "$work/root" -xf "$tar"
root_copy_tree "$src" "$work/root/src/timbok"
say "Debian $(root_release_number "$release") ($release) root ready in $((SECONDS - t0)) s; running ./tools/test.sh in it (log: $logs/test.log)"

t1=$SECONDS
rc=0
setpriv --pdeathsig KILL -- unshare -m -p -f --kill-child --propagation private \
  bash "$0" --inside "$work" "$(root_cache_dir)" "$release" >"$logs/test.log" 2>&1 || rc=$?
# What the suite said of itself, and where the time went.
grep -E '^installing: |tests passed|tests failed|^Total Test time|\*\*\*Failed|\(Failed\)|Not Run|Timeout' "$logs/test.log" || true
cp -r "$work/root/src/timbok/build/dev/Testing/Temporary" "$logs/ctest" 2>/dev/null || true
say "./tools/test.sh in the fresh $release root: exit status $rc after $((SECONDS - t1)) s"
if [[ $rc -ne 0 ]]; then
  tail -n 80 "$logs/test.log"
  exit 1
fi
