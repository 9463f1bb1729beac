#!/bin/bash
# An i386 Debian root of this machine's release (debootstrap, variant
# minbase) for the package test, made once from the mirror that apt uses
# here and kept as an archive in a cache folder.
#   i386_chroot.sh fetch       make the cached archive if it is missing
#   i386_chroot.sh unpack DIR  a fresh root in DIR from the archive
# The cache is MEMTAP_CHROOT_CACHE, by default ~/.cache/memtap/chroot. Needs
# root (debootstrap, and the test's chroot).
set -euo pipefail
cache=${MEMTAP_CHROOT_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/memtap/chroot}
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
archive=$cache/debian-$suite-i386.tar.gz

fetch() {
    local mirror root
    [ -f "$archive" ] && return 0
    [ -n "$suite" ] || { echo "i386_chroot: /etc/os-release names no release" >&2; return 1; }
    # the mirror apt takes this release's main component from
    mirror=$(apt-cache policy | sed -n "s|^ *[0-9]* \(https\?://[^ ]*\) $suite/main .*|\1|p" | head -n 1)
    [ -n "$mirror" ] || { echo "i386_chroot: apt knows no mirror for $suite/main" >&2; return 1; }
    mkdir -p "$cache"
    root=$(mktemp -d "$cache/root.XXXXXX")
    echo "debootstrap: an i386 $suite root for the package test" >&2
    if ! debootstrap --arch=i386 --variant=minbase "$suite" "$root" "$mirror" >"$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log" >&2
        rm -rf "$root"
        return 1
    fi
    rm -rf "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/*
    tar -C "$root" -czf "$archive.new" . && mv "$archive.new" "$archive"
    rm -rf "$root"
}

unpack() {
    fetch
    mkdir -p "$1"
    tar -C "$1" -xzf "$archive"
}

case ${1:-} in
    fetch) fetch ;;
    unpack) unpack "${2:?i386_chroot.sh unpack DIR}" ;;
    *) echo "usage: i386_chroot.sh fetch|unpack DIR" >&2; exit 64 ;;
esac
