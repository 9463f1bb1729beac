#!/bin/bash
# The guest's kernel: Debian's package (the one linux-image-amd64 depends
# on), downloaded and kept in a cache folder. Nothing is
# installed on this machine: the package's hooks (initramfs, boot loader)
# never run.
#   guest_kernel.sh fetch   download it if the cache lacks it (scripts/deps),
#                           and the Pentium Pro guest's packages too
#   guest_kernel.sh path    the cached package, or a reason it is not there
#   guest_kernel.sh path686 the Pentium Pro guest's: Debian's i386 kernel
#                           package that linux-image-686 depends on (the
#                           flavour without PAE) and busybox-static for
#                           i386, the two files on one line, kept in the
#                           cache's folder i386/
# The cache is MEMTAP_GUEST_CACHE, by default ~/.cache/memtap/guest. It
# holds the package and "current" with its file name, or "unavailable"
# with the reason why this machine cannot have one (it is no amd64 Debian).
set -euo pipefail
cache=${MEMTAP_GUEST_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/memtap/guest}

# kernel_package: the versioned package linux-image-amd64 depends on
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -n 1
}

fetch() {
    local package deb
    mkdir -p "$cache"
    if ! command -v apt-get >/dev/null || [ "$(dpkg --print-architecture 2>/dev/null)" != amd64 ]; then
        echo "not an amd64 Debian machine: no Debian kernel package for the guest" >"$cache/unavailable"
        echo "scripts/deps: $(cat "$cache/unavailable"); the guest test will be skipped" >&2
        return 0
    fi
    package=$(kernel_package)
    if [ -z "$package" ]; then
        # the package lists may be missing or old
        if [ "$(id -u)" -eq 0 ]; then apt-get update -qq; else sudo apt-get update -qq; fi
        package=$(kernel_package)
    fi
    if [ -z "$package" ]; then
        echo "apt knows no linux-image-amd64 here: no Debian kernel package for the guest" >"$cache/unavailable"
        echo "scripts/deps: $(cat "$cache/unavailable"); the guest test will be skipped" >&2
        return 0
    fi
    rm -f "$cache/unavailable"
    deb=$(cd "$cache" && ls "${package}"_*_amd64.deb 2>/dev/null | tail -n 1 || true)
    if [ -z "$deb" ]; then
        echo "downloading $package for the guest test" >&2
        # apt's sandbox user may not write here; the download is the same
        (cd "$cache" && apt-get download -q "$package" 2>&1 | grep -v -e '^W: Download is performed unsandboxed' >&2 || true)
        deb=$(cd "$cache" && ls "${package}"_*_amd64.deb 2>/dev/null | tail -n 1 || true)
        [ -n "$deb" ] || { echo "scripts/deps: could not download $package" >&2; return 1; }
    fi
    # older kernels go
    for old in "$cache"/linux-image-*.deb; do
        [ "${old##*/}" = "$deb" ] || rm -f "$old"
    done
    echo "$deb" >"$cache/current"
}

# The Pentium Pro guest's packages, from Debian's i386 architecture
# (scripts/deps adds it on amd64).
fetch686() {
    local dir=$cache/i386 package file files=()
    mkdir -p "$dir"
    rm -f "$dir/current"
    package=$(apt-cache depends linux-image-686:i386 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[^ :]*\)\(:i386\)\?$/\1/p' | head -n 1)
    if [ -z "$package" ]; then
        echo "apt knows no linux-image-686 for i386 here: no kernel for the Pentium Pro guest" >"$dir/unavailable"
        echo "scripts/deps: $(cat "$dir/unavailable"); the Pentium Pro boots will fail" >&2
        return 0
    fi
    rm -f "$dir/unavailable"
    for package in "$package" busybox-static; do
        file=$(cd "$dir" && ls "${package}"_*_i386.deb 2>/dev/null | tail -n 1 || true)
        if [ -z "$file" ]; then
            echo "downloading $package (i386) for the guest test" >&2
            (cd "$dir" && apt-get download -q "$package:i386" 2>&1 | grep -v -e '^W: Download is performed unsandboxed' >&2 || true)
            file=$(cd "$dir" && ls "${package}"_*_i386.deb 2>/dev/null | tail -n 1 || true)
            [ -n "$file" ] || { echo "scripts/deps: could not download $package:i386" >&2; return 1; }
        fi
        files+=("$file")
    done
    # older versions go
    for old in "$dir"/*.deb; do
        [ "${old##*/}" = "${files[0]}" ] || [ "${old##*/}" = "${files[1]}" ] || rm -f "$old"
    done
    echo "${files[*]}" >"$dir/current"
}

path686() {
    local dir=$cache/i386 kernel busybox
    if [ -f "$dir/current" ]; then
        read -r kernel busybox <"$dir/current"
        if [ -f "$dir/$kernel" ] && [ -f "$dir/$busybox" ]; then
            echo "$dir/$kernel $dir/$busybox"
            return 0
        fi
    fi
    if [ -f "$dir/unavailable" ]; then
        echo "unavailable: $(cat "$dir/unavailable")"
        return 2
    fi
    echo "missing: no i386 kernel and busybox packages in $dir (scripts/deps test fetches them)"
    return 1
}

path() {
    if [ -f "$cache/current" ] && [ -f "$cache/$(cat "$cache/current")" ]; then
        echo "$cache/$(cat "$cache/current")"
    elif [ -f "$cache/unavailable" ]; then
        echo "unavailable: $(cat "$cache/unavailable")"
        return 2
    else
        echo "missing: no kernel package in $cache (scripts/deps test fetches it)"
        return 1
    fi
}

case ${1:-} in
    fetch)
        fetch
        [ -f "$cache/unavailable" ] || fetch686
        ;;
    path) path ;;
    path686) path686 ;;
    *) echo "usage: guest_kernel.sh fetch|path|path686" >&2; exit 64 ;;
esac
