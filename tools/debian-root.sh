# Fresh Debian roots for the scripts that need a machine with nothing installed: sourced by
# tools/package.sh and tools/test-in-fresh-root.sh, never run by itself.
#
# A root is a debootstrap (minbase) of one release, bookworm (Debian 12) or trixie (Debian 13),
# kept as a tarball under ${TIMBOK_ROOT_CACHE:-~/.cache/timbok} for a week. It gets that
# release's own apt sources, never the running system's, on the archive the running system's
# sources name (TIMBOK_MIRROR and TIMBOK_SECURITY_MIRROR override it). The packages apt downloads
# in a root are kept beside the tarball, one folder per release, and handed to the next root of
# that release. Every scratch folder made here knows its owner and is removed when the sourcing
# script ends; those of earlier runs that were killed outright are removed by the next.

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

# The release this machine runs, by its code name (bookworm, trixie, …).
root_host_release() { (. /etc/os-release && echo "${VERSION_CODENAME:-unknown}"); }

# The code names these roots are made of, and the Debian version each is.
root_release_known() { [[ $1 == bookworm || $1 == trixie || $1 == forky ]]; }
root_release_number() { case $1 in bookworm) echo 12 ;; trixie) echo 13 ;; forky) echo 14 ;; *) echo "$1" ;; esac; }
# Forky is still testing: no updates suite, and its Release files may have expired in a mirror
# that is not refreshed, which apt then refuses unless told not to check, for it alone.
root_release_testing() { [[ $1 == forky ]]; }

# The archive URIs in this machine's apt sources (deb822 and one-line), one a line.
root_host_uris() {
  cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs: *//p' | tr ' ' '\n'
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p'
}

# The Debian archive and its security archive that this machine's sources name.
root_mirror() {
  local uri
  uri=${TIMBOK_MIRROR:-$(root_host_uris | grep -E '/debian/?$' | head -n1)}
  echo "${uri:-http://deb.debian.org/debian}"
}
root_security_mirror() {
  local uri
  uri=${TIMBOK_SECURITY_MIRROR:-$(root_host_uris | grep -E '/debian-security/?$' | head -n1)}
  echo "${uri:-http://deb.debian.org/debian-security}"
}

# Writes RELEASE's own apt sources into ROOT: the release, its updates and its security fixes.
root_write_sources() {
  local root=$1 release=$2
  rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
  if root_release_testing "$release"; then
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99no-valid-until-check"
    cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $(root_mirror)
Suites: $release
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    return
  fi
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $(root_mirror)
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $(root_security_mirror)
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

# Prints the path of a minbase tarball of RELEASE, made when missing or older than a week.
root_tarball() {
  local release=$1 cache tar
  root_release_known "$release" || { echo "$(basename "$0"): no roots of '$release' (bookworm, trixie or forky)" >&2; return 1; }
  cache=$(root_cache_dir)
  tar=$cache/$release-minbase-$(dpkg --print-architecture).tar
  mkdir -p "$cache"
  if [[ ! -f $tar || -n $(find "$tar" -mtime +7) ]]; then
    local tmp
    tmp=$(mktemp -d "$cache/debootstrap.XXXXXX")
    echo "$(basename "$0"): debootstrap $release into $tmp" >&2
    # A debootstrap older than the release has no script of its name: testing's is sid's.
    local script=()
    [[ -e /usr/share/debootstrap/scripts/$release ]] || script=(/usr/share/debootstrap/scripts/sid)
    if ! debootstrap --variant=minbase "$release" "$tmp/root" "$(root_mirror)" "${script[@]}" >"$tmp/log" 2>&1; then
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

# The folder that keeps RELEASE's downloaded packages between roots.
root_downloads_dir() { echo "$(root_cache_dir)/apt-$1"; }

# Hard-links (or copies) the .deb files of FROM that INTO lacks; a file appears whole or not at
# all, so two runs may share INTO.
root_link_debs() {
  local from=$1 into=$2 f name
  mkdir -p "$into"
  for f in "$from"/*.deb; do
    [[ -f $f ]] || continue
    name=$(basename "$f")
    [[ -e $into/$name ]] && continue
    ln "$f" "$into/$name" 2>/dev/null ||
      { cp "$f" "$into/.$name.$$" && mv -f "$into/.$name.$$" "$into/$name"; } || true
  done
}

# After a root's apt has run: what it downloaded, kept for the next root of RELEASE. Packages no
# root has taken for a fortnight go.
root_keep_downloads() {
  local root=$1 release=$2 dir
  dir=$(root_downloads_dir "$release")
  root_link_debs "$root/var/cache/apt/archives" "$dir"
  find "$dir" -name '*.deb' -ctime +14 -delete 2>/dev/null || true
}

# In a private mount namespace (see root_possible), as root: the kernel's file systems, a fresh
# /tmp, the host's name service, RELEASE's own apt sources, and the packages already downloaded
# for RELEASE (by earlier roots, or by this machine when it runs RELEASE itself) for ROOT.
root_mount_basics() {
  local root=$1 release=$2
  mount --make-rprivate /
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  root_write_sources "$root" "$release"
  root_link_debs "$(root_downloads_dir "$release")" "$root/var/cache/apt/archives"
  [[ $(root_host_release) == "$release" ]] && root_link_debs /var/cache/apt/archives "$root/var/cache/apt/archives"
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
