#!/bin/bash
# Runs a command in a throw-away chroot whose root is a plain directory, not a mount point: the
# set-up in which bubblewrap (and so WebKit's web process sandbox) cannot start. The host's /usr,
# /etc, /var and library folders are bind-mounted read-only, /dev, /proc and /sys are shared, the
# X11 sockets are reachable, /tmp and /run are fresh. Works as root (a private mount namespace)
# and as a user (a user namespace mapping the user to root), so the command runs as (mapped) root.
#
#   run-in-chroot.sh [--ro PATH]... [--touch PATH]... [--] COMMAND [ARG]...
#     --ro PATH     also bind PATH read-only at the same place (a build folder, a program)
#     --touch PATH  create an empty file at PATH inside the chroot (/NAME, or under /run or /tmp),
#                   e.g. the marker files by which programs know a container
#
# Every mount lives in the private mount namespace and vanishes with it, whatever the command
# does; the outer part only removes the empty skeleton. Exit status: the command's, or 125 when
# the chroot cannot be made (no namespace rights, unshare missing).
set -euo pipefail
# unshare, mount and chroot live in the system folders, which a player's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin

cannot() {
  echo "run-in-chroot: $*" >&2
  exit 125
}

if [[ ${1:-} == --inside ]]; then
  # Inside the new mount namespace: build the tree under $root, then chroot into it.
  trap 'cannot "setting up the chroot failed at line $LINENO"' ERR
  shift
  root=$1
  shift
  ro=()
  touch_=()
  while (($#)); do
    case $1 in
      --ro) ro+=("$2"); shift 2 ;;
      --touch) touch_+=("$2"); shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  # Nothing done here may reach the host's mount table.
  mount --make-rprivate / || cannot "cannot make the mount tree private"

  bind_ro() {  # SRC DST: a read-only bind, recursive so that submounts come along
    mkdir -p "$2"
    mount --rbind "$1" "$2"
    mount -o remount,bind,ro "$2" 2>/dev/null || true
  }
  for d in bin sbin lib lib32 lib64 libx32; do
    if [[ -L /$d ]]; then
      ln -s "$(readlink "/$d")" "$root/$d"  # usrmerge: the same symlink into /usr
    elif [[ -d /$d ]]; then
      bind_ro "/$d" "$root/$d"
    fi
  done
  bind_ro /usr "$root/usr"
  bind_ro /etc "$root/etc"
  [[ -d /var ]] && bind_ro /var "$root/var"
  for d in dev proc sys; do
    mkdir -p "$root/$d"
    mount --rbind "/$d" "$root/$d"
  done
  mkdir -p "$root/tmp" "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  if [[ -d /tmp/.X11-unix ]]; then
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  fi
  for p in "${ro[@]}"; do
    [[ $p == /* && -e $p ]] || cannot "--ro needs an existing absolute path: $p"
    if [[ -d $p ]]; then
      bind_ro "$p" "$root$p"
    else
      mkdir -p "$root$(dirname "$p")"
      touch "$root$p"
      mount --bind "$p" "$root$p"
      mount -o remount,bind,ro "$root$p" 2>/dev/null || true
    fi
  done
  for p in "${touch_[@]}"; do
    [[ $p == /run/* || $p == /tmp/* || $p =~ ^/[^/]+$ ]] || cannot "--touch only at the top, under /run or /tmp: $p"
    mkdir -p "$root$(dirname "$p")"
    : >"$root$p"
  done
  # A home and a runtime folder of its own, so GTK and WebKit find writable places.
  mkdir -p "$root/tmp/home" "$root/tmp/runtime"
  chmod 700 "$root/tmp/runtime"
  export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime
  unset DBUS_SESSION_BUS_ADDRESS
  exec chroot "$root" "$@"
fi

args=()
while (($#)); do
  case $1 in
    --ro | --touch) (($# >= 2)) || cannot "$1 needs a value"; args+=("$1" "$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
(($#)) || { echo "usage: run-in-chroot.sh [--ro PATH]... [--touch PATH]... [--] COMMAND [ARG]..." >&2; exit 2; }
command -v unshare >/dev/null || cannot "unshare not found"

script=$(readlink -f "${BASH_SOURCE[0]}")
root=$(mktemp -d "${TMPDIR:-/tmp}/timbok-chroot.XXXXXX")
# Runs after the namespace is gone, so only empty folders and our symlinks are left; never cross
# into another file system in case a mount did survive.
trap 'rm -rf --one-file-system -- "$root"' EXIT

if (($(id -u) == 0)); then
  ns=(unshare --mount --propagation private)
else
  ns=(unshare --mount --propagation private --map-root-user)
fi
"${ns[@]}" true 2>/dev/null || cannot "no right to make a mount namespace (${ns[*]})"

set +e
"${ns[@]}" -- "$script" --inside "$root" "${args[@]}" -- "$@"
status=$?
exit $status
