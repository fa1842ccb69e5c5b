#!/usr/bin/env bash
# The Debian package, end to end.
#
#   tools/package.sh build OUT   build the source package and the .deb from this tree with the
#                                network cut off, into OUT, and check them: lintian (no error,
#                                warning, info or pedantic tag that is not overridden) and the
#                                files the .deb holds
#   tools/package.sh try OUT     (root) install OUT's .deb with apt-get into a fresh root of the
#                                Debian release it was built on, start `timbok` from a player's
#                                PATH on an X server of our own, close it, purge the package and
#                                find nothing left of it
#   tools/package.sh [OUT]       both; OUT defaults to build/package
#
# `try` exits 77 (skipped) where it cannot make the root: not root, or no namespaces.
# The fresh root is a minbase debootstrap of that release with its own apt sources
# (tools/debian-root.sh), kept as a tarball under ${TIMBOK_ROOT_CACHE:-~/.cache/timbok} for a
# week; TIMBOK_MIRROR names the mirror.
set -euo pipefail

src=$(cd "$(dirname "$0")/.." && pwd)
skip=77

say() { echo "package: $*"; }
# shellcheck source=tools/debian-root.sh
. "$src/tools/debian-root.sh"
xvfb_pid=""
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  root_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "package: FAIL: $*" >&2
  exit 1
}

version() { dpkg-parsechangelog -l "$src/debian/changelog" -S Version; }
arch() { dpkg --print-architecture; }

# ---------------------------------------------------------------------------------------------
build() {
  local out=$1 work
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  work=$(root_scratch_dir timbok-package)
  root_scratch+=("$work")
  local tree=$work/timbok-$(version)
  root_copy_tree "$src" "$tree"

  # Offline: a network namespace of its own has no interface but a downed loopback.
  local offline=()
  if unshare -n true 2>/dev/null; then
    offline=(unshare -n)
  elif unshare -rn true 2>/dev/null; then
    offline=(unshare -rn)
  else
    say "cannot cut the network here (no namespaces); building with it"
  fi
  say "building $(version) in $tree${offline:+ (network cut off)}"
  if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
        "${offline[@]}" dpkg-buildpackage -us -uc >"$work/build.log" 2>&1); then
    tail -n 60 "$work/build.log" >&2
    cp "$work/build.log" "$out/"
    fail "dpkg-buildpackage failed (whole log: $out/build.log)"
  fi
  rm -f "$out"/*.deb "$out"/*.changes "$out"/*.buildinfo "$out"/*.dsc "$out"/*.tar.*
  cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$work"/*.dsc "$work"/*.tar.* "$work/build.log" "$out/"
  root_host_release >"$out/built-on"
  grep -E '^(100% tests passed|[0-9]+% tests passed)' "$out/build.log" || true

  check "$out"
}

check() {
  local out=$1 deb
  deb=$out/timbok_$(version)_$(arch).deb
  [[ -f $deb ]] || fail "no $deb"

  # lintian on the source and the .deb. Errors and warnings fail the build on every release. On
  # the releases CI covers every other tag it shows (info and pedantic) fails it too, but for
  # the tags that release's lintian raises against what the older releases need, decided here:
  #   bookworm (Debian 12): its lintian knows policy up to 4.6.2 and calls today's
  #     Standards-Version newer than it knows, as it does for every backport.
  #   forky (Debian 14): its lintian knows a newer policy and debhelper compat 14, and calls
  #     the Priority and Rules-Requires-Root fields that Debian 12 and 13 still expect redundant.
  # Elsewhere (a release CI does not cover yet) info and pedantic tags are shown, not failed.
  say "lintian"
  local lint rc=0 release fail_on=error,warning,info,pedantic strict=true suppress=()
  release=$(root_host_release)
  case $release in
    bookworm) suppress=(newer-standards-version) ;;
    trixie) ;;
    forky) suppress=(out-of-date-standards-version package-uses-old-debhelper-compat-version
                     redundant-priority-optional-field redundant-rules-requires-root-no-field) ;;
    *) fail_on=error,warning strict=false ;;
  esac
  say "lintian on $release: failing on $fail_on${suppress[*]:+, but for ${suppress[*]}}"
  lint=$(lintian --fail-on "$fail_on" --display-info --pedantic ${suppress[@]:+--suppress-tags "$(IFS=,; echo "${suppress[*]}")"} \
    "$out/timbok_$(version)_$(arch).changes" 2>&1) || rc=$?
  lint=$(grep -v '^running with root privileges is not recommended!$' <<<"$lint" || true)
  [[ -n $lint ]] && echo "$lint"
  [[ $rc -eq 0 ]] || fail "lintian has something to say (exit status $rc)"
  [[ $strict == false || -z $lint ]] || fail "lintian has something to say on $release"

  # What the package holds, and where.
  local files triplet missing=()
  files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
  triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  local want=(/usr/games/timbok /usr/games/timbok-replay "/usr/lib/$triplet/timbok/libtimbok-webview.so"
              /usr/share/applications/org.timbok.timbok.desktop /usr/share/metainfo/org.timbok.timbok.metainfo.xml
              /usr/share/man/man6/timbok.6.gz /usr/share/man/man1/timbok-replay.1.gz
              /usr/share/icons/hicolor/scalable/apps/org.timbok.timbok.svg
              /usr/share/icons/hicolor/symbolic/apps/org.timbok.timbok-symbolic.svg
              /usr/share/doc/timbok/copyright)
  for size in 16 22 24 32 48 64 128 256; do
    want+=("/usr/share/icons/hicolor/${size}x${size}/apps/org.timbok.timbok.png")
  done
  for f in "${want[@]}"; do
    grep -qxF "$f" <<<"$files" || missing+=("$f")
  done
  [[ ${#missing[@]} -eq 0 ]] || fail "the package lacks: ${missing[*]}"
  local stray
  stray=$(grep -E '^/usr/(bin|sbin|local)/|^/usr/lib/[^/]+/[^/]+\.so|harness|bench|testing' <<<"$files" || true)
  [[ -z $stray ]] || fail "files that do not belong in the package:"$'\n'"$stray"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in libwebkitgtk-6.0-4 libgtkmm-4.0-0 fonts-liberation; do
    grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
  done
  say "$(basename "$deb") and its source: $(wc -l <<<"$files") paths, lintian clean"
}

# ---------------------------------------------------------------------------------------------
# The package built a second time from the same source, as Debian's reproducible-builds checks
# do: in another build path, a little later, under another umask (SOURCE_DATE_EPOCH comes from
# the changelog both times). The two .deb files must be byte for byte the same.
repro() {
  local first=$1 deb again
  first=$(cd "$first" && pwd)
  deb=timbok_$(version)_$(arch).deb
  [[ -f $first/$deb ]] || fail "no $first/$deb: run '$0 build $first' first"
  again=$first/again
  sleep 1
  (umask 0002 && build "$again")
  if cmp -s "$first/$deb" "$again/$deb"; then
    say "built twice, in two paths, under two umasks: $deb the same byte for byte"
    return 0
  fi
  say "the two builds differ:"
  if command -v diffoscope >/dev/null; then
    diffoscope "$first/$deb" "$again/$deb" | head -n 80 || true
  else
    local a b
    a=$(root_scratch_dir timbok-repro) b=$a/b
    root_scratch+=("$a")
    mkdir -p "$a/a" "$b"
    dpkg-deb -R "$first/$deb" "$a/a" && dpkg-deb -R "$again/$deb" "$b"
    diff -r "$a/a" "$b" | head -n 40 || true
  fi
  fail "the package is not reproducible"
}

# ---------------------------------------------------------------------------------------------
try() {
  local out=$1 deb
  out=$(cd "$out" && pwd)
  deb=$out/timbok_$(version)_$(arch).deb
  [[ -f $deb ]] || fail "no $deb: run '$0 build $out' first"
  root_possible || { say "SKIP: installing into a fresh root needs root and mount and PID namespaces"; exit $skip; }
  command -v debootstrap >/dev/null || fail "debootstrap is missing (tools/deps.sh --with-package)"

  # The release it was built on: its libraries are the ones the .deb depends on.
  local release tar work
  release=$(cat "$out/built-on" 2>/dev/null || root_host_release)
  say "installing into a fresh Debian $(root_release_number "$release") ($release) root"
  tar=$(root_tarball "$release") || fail "no fresh root of $release"
  work=$(root_scratch_dir timbok-root)
  root_scratch+=("$work")

  mkdir "$work/root"
  tar -C "$work/root" -xf "$tar"

  # An X server of our own, on a number it picked itself.
  local dfile=$work/display
  # Dies with this script, even when it is killed outright.
  setpriv --pdeathsig KILL -- Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$dfile" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 200); do [[ -s $dfile ]] && break; kill -0 "$xvfb_pid" 2>/dev/null || break; sleep 0.05; done
  [[ -s $dfile ]] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  local display
  display=$(head -n1 "$dfile")
  kill -0 "$xvfb_pid" || fail "Xvfb died"

  # The root's life: a mount namespace and a PID namespace, so that every mount and every
  # process started in it ends when this command does.
  setpriv --pdeathsig KILL -- unshare -m -p -f --kill-child --propagation private bash "$0" --inside "$work" "$deb" "$display" "$out" "$release" ||
    fail "the package did not install, run or purge cleanly (see above)"
  say "installed, played from PATH and purged in a fresh $release root: nothing left"
}

# Runs in the private namespaces, as root.
inside() {
  local work=$1 deb=$2 display=$3 out=$4 release=$5
  local root=$work/root
  set -euo pipefail
  root_mount_basics "$root" "$release"
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  cp "$deb" "$root/tmp/"
  local pkg=/tmp/$(basename "$deb")

  in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
  apt_get() { in_root apt-get -q -y -o Dpkg::Use-Pty=0 "$@"; }
  # Every path of the root, but those that apt, dpkg and the logs keep for themselves.
  snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp -o -path ./run \
        -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache/apt -o -path ./var/log \
        -o -path ./var/cache/debconf -o -path ./var/cache/ldconfig \) -prune -o -print | sort)
  }

  echo "package: apt-get update in the fresh root"
  apt_get update >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; exit 1; }
  in_root useradd -m -s /bin/bash player
  # A login session's runtime folder, as pam_systemd makes it; without one GLib falls back to
  # the player's cache folder and creates it.
  local uid
  uid=$(in_root id -u player)
  install -d -m 700 -o "$uid" -g "$uid" "$root/run/user/$uid"
  # What the package needs, first, so that what it adds and leaves can be told apart.
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "package: installing its dependencies"
  apt_get satisfy --no-install-recommends "$depends" >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; exit 1; }
  root_keep_downloads "$root" "$release"
  snapshot >"$work/before"

  echo "package: apt-get install ./$(basename "$deb")"
  apt_get install "$pkg" >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; exit 1; }
  in_root dpkg-query -W -f='${Status}\n' timbok | grep -qx 'install ok installed' || { echo "not installed"; exit 1; }

  # A player starts it by name, from the PATH of a login shell, with a home of their own.
  local home_before
  home_before=$(cd "$root/home/player" && find . | sort)
  chroot "$root" runuser -l player -c "command -v timbok" >"$work/which"
  [[ $(cat "$work/which") == /usr/games/timbok ]] || { echo "timbok on PATH is '$(cat "$work/which")'"; exit 1; }
  chroot "$root" runuser -l player -c "DISPLAY=:$display XDG_RUNTIME_DIR=/run/user/$uid exec timbok" >"$work/game.log" 2>&1 &
  local game=$!
  local win=""
  for _ in $(seq 300); do
    win=$(DISPLAY=:$display xdotool search --onlyvisible --classname '^timbok$' 2>/dev/null | head -n1) && [[ -n $win ]] && break
    kill -0 "$game" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $win ]]; then
    if kill -0 "$game" 2>/dev/null; then echo "no window came up"; else
      local status=0
      wait "$game" || status=$?
      echo "the game ended with status $status before its window came up"
    fi
    cat "$work/game.log"
    exit 1
  fi
  local geometry
  geometry=$(DISPLAY=:$display xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p')
  # Let the first frame land, then look at it.
  DISPLAY=:$display xdotool sleep 0.5
  DISPLAY=:$display import -window root "$out/installed-game.png"
  local colours
  colours=$(identify -format '%k' "$out/installed-game.png")
  echo "package: the installed game's window $win, $geometry, $colours colours on screen ($out/installed-game.png)"
  [[ $geometry == 361x347 ]] || { echo "the window is $geometry, not 361x347"; exit 1; }
  [[ $colours -gt 50 ]] || { echo "the screen shows $colours colours: nothing drawn"; exit 1; }
  DISPLAY=:$display xdotool windowfocus --sync "$win" key ctrl+q
  local rc=0
  for _ in $(seq 100); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$game" 2>/dev/null && { echo "Ctrl+Q did not close the game"; exit 1; }
  wait "$game" || rc=$?
  [[ $rc -eq 0 ]] || { echo "the game exited with status $rc"; cat "$work/game.log"; exit 1; }
  if grep -qE 'CRITICAL|WARNING|ERROR' "$work/game.log"; then
    echo "the game complained:"; cat "$work/game.log"; exit 1
  fi
  [[ -s $work/game.log ]] && { echo "package: the game's messages:"; cat "$work/game.log"; }
  local home_after
  home_after=$(cd "$root/home/player" && find . | sort)
  [[ $home_before == "$home_after" ]] || {
    echo "the game left files in the player's home:"; diff <(echo "$home_before") <(echo "$home_after"); exit 1; }

  echo "package: apt-get purge timbok"
  apt_get purge timbok >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; exit 1; }
  local state
  state=$(in_root dpkg-query -W -f='${Status}' timbok 2>/dev/null || true)
  [[ -z $state || $state == *not-installed ]] || { echo "dpkg still knows timbok: $state"; exit 1; }
  snapshot >"$work/after"
  if ! diff -u "$work/before" "$work/after" >"$work/diff"; then
    echo "the purge left the root changed:"
    cat "$work/diff"
    exit 1
  fi
  local left
  left=$(cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./tmp \) -prune -o -iname '*timbok*' -print)
  [[ -z $left ]] || { echo "left behind: $left"; exit 1; }

  # What Debian's CI runs: the package's own tests (debian/tests) on the package as installed,
  # by autopkgtest on this throw-away root itself (its null virtualisation), from the source
  # package built beside the .deb.
  echo "package: autopkgtest"
  apt_get install --no-install-recommends autopkgtest >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; exit 1; }
  root_keep_downloads "$root" "$release"
  mkdir -p "$root/tmp/source"
  cp "$out"/timbok_*.dsc "$out"/timbok_*.tar.* "$root/tmp/source/"
  local dsc
  dsc=/tmp/source/$(cd "$root/tmp/source" && ls timbok_*.dsc)
  local atrc=0
  in_root autopkgtest --no-built-binaries "$dsc" "$pkg" -- null >"$work/autopkgtest.log" 2>&1 || atrc=$?
  cp "$work/autopkgtest.log" "$out/"
  grep -E '^(plays|replays) ' "$work/autopkgtest.log" || true
  [[ $atrc -eq 0 ]] || { tail -n 40 "$work/autopkgtest.log"; echo "autopkgtest failed (status $atrc)"; exit 1; }
}

case ${1:-} in
  --inside) shift; inside "$@" ;;
  build) build "${2:?usage: $0 build OUT}" ;;
  check) check "${2:?usage: $0 check OUT}" ;;
  try) try "${2:?usage: $0 try OUT}" ;;
  repro) repro "${2:?usage: $0 repro OUT}" ;;
  *)
    out=${1:-$src/build/package}
    build "$out"
    try "$out"
    ;;
esac
