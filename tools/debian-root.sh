# Fresh Debian 12 roots for the scripts that need a machine with nothing installed: sourced by
# tools/package.sh and tools/test-in-fresh-root.sh, never run by itself.
#
# The root is a debootstrap of bookworm (minbase), kept as a tarball under
# ${TIMBOK_ROOT_CACHE:-~/.cache/timbok} for a week; TIMBOK_MIRROR names the mirror. Every
# scratch folder made here knows its owner and is removed when the sourcing script ends; those
# of earlier runs that were killed outright are removed by the next.

root_scratch=()
root_cleanup() {
  local d
  for d in "${root_scratch[@]}"; do
    # Every mount was made in a namespace that ended with its last process; never remove a
    # folder that still has something mounted in it.
    if grep -qF " $d/" /proc/self/mounts; then
      echo "$(basename "$0"): $d still has mounts; left in place" >&2
    else
      rm -rf "$d"
    fi
  done
}

# A scratch folder NAME.XXXXXX, removed by root_cleanup; prints its path.
root_scratch_dir() {
  local old dir
  for old in "${TMPDIR:-/tmp}/$1".*; do
    [[ -f $old/owner ]] || continue
    kill -0 "$(cat "$old/owner")" 2>/dev/null && continue
    grep -qF " $old/" /proc/self/mounts || rm -rf "$old"
  done
  dir=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  echo $$ >"$dir/owner"
  echo "$dir"
}

root_cache_dir() { echo "${TIMBOK_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/timbok}"; }

# Prints the path of a bookworm minbase tarball, made when missing or older than a week.
root_tarball() {
  local cache tar
  cache=$(root_cache_dir)
  tar=$cache/bookworm-minbase-$(dpkg --print-architecture).tar
  mkdir -p "$cache"
  if [[ ! -f $tar || -n $(find "$tar" -mtime +7) ]]; then
    local tmp
    tmp=$(mktemp -d "$cache/debootstrap.XXXXXX")
    echo "$(basename "$0"): debootstrap bookworm into $tmp" >&2
    if ! debootstrap --variant=minbase bookworm "$tmp/root" "${TIMBOK_MIRROR:-http://deb.debian.org/debian}" \
         >"$tmp/log" 2>&1; then
      tail -n 30 "$tmp/log" >&2
      rm -rf "$tmp"
      echo "$(basename "$0"): debootstrap failed" >&2
      return 1
    fi
    tar -C "$tmp/root" -cf "$tmp/root.tar" .
    mv -f "$tmp/root.tar" "$tar"  # atomic: a run beside us sees the old tarball or the new one
    rm -rf "$tmp"
  fi
  echo "$tar"
}

# Whether this process may make a root: root itself, with mount and PID namespaces.
root_possible() {
  [[ $(id -u) -eq 0 ]] && unshare -m -p -f true 2>/dev/null
}

# In a private mount namespace (see root_possible), as root: the kernel's file systems, a fresh
# /tmp, the host's name service and apt sources, and the host's downloaded packages (hard links
# where they can be) for ROOT.
root_mount_basics() {
  local root=$1
  mount --make-rprivate /
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
  cp /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list "$root/etc/apt/sources.list.d/" 2>/dev/null || true
  cp -l /var/cache/apt/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null ||
    cp /var/cache/apt/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"  # no services start in here
  chmod +x "$root/usr/sbin/policy-rc.d"
}

# The source tree as it stands, uncommitted changes included, without build folders, into DEST.
root_copy_tree() {
  local src=$1 dest=$2
  mkdir -p "$dest"
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -co --exclude-standard -z | while IFS= read -r -d '' f; do
      [[ -e $f ]] && printf '%s\0' "$f"
    done | xargs -0 cp -P --parents -t "$dest")
  else
    tar -C "$src" --exclude=./build --exclude='./obj-*' --exclude=./debian/timbok -cf - . | tar -C "$dest" -xf -
  fi
}
