#!/usr/bin/env bash
# Installs the Debian 12 packages that building, playing and testing timbok need.
# Only missing packages are installed, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  libcairo2-dev libpango1.0-dev libglib2.0-dev libglib2.0-dev-bin
  libgtkmm-4.0-dev libwebkitgtk-6.0-dev
  fonts-liberation
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
)
for group in "$@"; do
  case "$group" in
    --with-desktop-tests) packages+=(xvfb xauth xdotool x11-utils imagemagick python3 openssl curl dbus-daemon dbus-x11 libglib2.0-bin at-spi2-core python3-pyatspi openbox weston time desktop-file-utils appstream man-db) ;;
    --with-package) packages+=(debhelper lintian debootstrap xvfb xdotool imagemagick) ;;  # tools/package.sh
    --with-fuzz) packages+=(clang libclang-rt-14-dev) ;;  # libFuzzer and the sanitizers' runtimes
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
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# Two test runs may start at once on a fresh machine: one installs, the other waits for it and
# then installs only what is still missing. Other apt users are waited for by apt itself.
exec 9>"${TMPDIR:-/tmp}/timbok-deps.lock"
flock -w 1800 9 || { echo "deps: another run has held the lock for 30 minutes" >&2; exit 1; }
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
