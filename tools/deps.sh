#!/usr/bin/env bash
# Installs the Debian packages that building, playing and testing timbok need, on Debian 12
# (bookworm), Debian 13 (trixie) and Debian 14 (forky) alike: the names are the same on all, but for the clang
# runtime, which follows the release's clang. Only missing packages are installed, so a second
# run costs nothing.
set -euo pipefail

# What the game's own build needs (tools/play.sh: --only-game), then the test and tool libraries.
packages=(
  build-essential cmake pkgconf ninja-build
  libcairo2-dev libpango1.0-dev libfontconfig-dev libglib2.0-dev libglib2.0-dev-bin
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev
  fonts-liberation
)
[[ " $* " == *" --only-game "* ]] || packages+=(libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev)
fuzz=false
for group in "$@"; do
  case "$group" in
    --only-game) ;;
    --with-desktop-tests) packages+=(xvfb xauth xdotool xclip x11-utils imagemagick python3 openssl curl dbus-daemon dbus-x11 libglib2.0-bin at-spi2-core python3-pyatspi openbox weston time desktop-file-utils appstream man-db) ;;
    --with-package) packages+=(debhelper lintian debootstrap xvfb xdotool imagemagick) ;;  # tools/package.sh
    --with-fuzz) packages+=(clang); fuzz=true ;;  # libFuzzer and the sanitizers' runtimes: below
    --with-tidy) packages+=(clang-tidy) ;;
  esac
done

find_missing() {
  missing=()
  for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
  done
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
locked=false
install_missing() {
  find_missing
  [ ${#missing[@]} -eq 0 ] && return 0
  # Two test runs may start at once on a fresh machine: one installs, the other waits for it and
  # then installs only what is still missing. Other apt users are waited for by apt itself.
  if ! $locked; then
    exec 9>"${TMPDIR:-/tmp}/timbok-deps.lock"
    flock -w 1800 9 || { echo "deps: another run has held the lock for 30 minutes" >&2; exit 1; }
    locked=true
    find_missing
    [ ${#missing[@]} -eq 0 ] && return 0
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}
install_missing

# libFuzzer and the sanitizers' runtimes come with the clang of the release: 14 on Debian 12,
# 19 on Debian 13.
if $fuzz; then
  major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n1)
  [ -n "$major" ] || { echo "deps: cannot tell clang's version" >&2; exit 1; }
  packages=("libclang-rt-$major-dev")
  install_missing
fi
