#!/usr/bin/env bash
# scripts/package twice, into two folders: the Debian package and the DOS
# archives are byte for byte the same; the package is Lintian clean, installs
# with dpkg into an empty root, and the memtap there runs; the archive passes
# its own test against the build in build/.
set -uo pipefail
cd "$(dirname "$0")/../.."
root_dir=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

version=$(sed -n 's/^project(memtap VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
deb=memtap_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
zip=memtap-$version-dos.zip
freedos=memtap.zip
for run in a b; do
    ./scripts/package "$work/$run" >"$work/$run.log" 2>&1 || {
        tail -n 40 "$work/$run.log" >&2
        echo "FAIL: scripts/package ($run)" >&2
        exit 1
    }
done
for file in "$deb" "$freedos" "$zip"; do
    [ -f "$work/a/$file" ] || fail "no dist/$file"
    cmp -s "$work/a/$file" "$work/b/$file" || fail "two builds of $file differ"
done
[ "$(ls "$work/a" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$deb" "$freedos" "$zip" | sort | tr '\n' ' ')" ] ||
    fail "dist holds $(ls "$work/a" | tr '\n' ' ')"

# Lintian: no error, warning or even informational tag.
lintian --info --pedantic --fail-on error,warning,info,pedantic "$work/a/$deb" >"$work/lintian" 2>&1 ||
    fail "lintian: $(grep -v 'running with root privileges' "$work/lintian" | head -n 10)"

# An empty root with only dpkg's own database: the package's files land
# there, the memtap there runs (on this machine's libc6 and libstdc++6, the
# dependencies that the package names).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless \
    -i "$work/a/$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(tail -n 5 "$work/dpkg.log")"
for file in usr/bin/memtap usr/share/man/man1/memtap.1.gz usr/share/bash-completion/completions/memtap \
    usr/share/doc/memtap/copyright usr/share/doc/memtap/README.md usr/share/doc/memtap/checks.md \
    usr/share/doc/memtap/dos.md usr/share/doc/memtap/memtap.schema.json usr/share/doc/memtap/dos/MEMTAP.COM usr/share/doc/memtap/dos/MEMTAP.TXT; do
    [ -f "$root/$file" ] || fail "installed package: no /$file"
done
# dh_strip stripped it; the licence is the copyright file, in Expat's words.
! readelf -S "$root/usr/bin/memtap" | grep -q '\.debug_info' || fail "/usr/bin/memtap is not stripped"
[ ! -e "$root/usr/share/doc/memtap/LICENSE" ] || fail "the package holds LICENSE beside its copyright file"
grep -qx "License: Expat" "$root/usr/share/doc/memtap/copyright" || fail "copyright: no 'License: Expat'"
[ "$("$root/usr/bin/memtap" --version | head -n 1)" = "memtap $version" ] ||
    fail "installed memtap --version: $("$root/usr/bin/memtap" --version 2>&1 | head -n 1)"
"$root/usr/bin/memtap" --state="$work/state.json" --print-screen Z </dev/null | grep -q "Pentium Pro" ||
    fail "installed memtap shows no status screen"
depends=$(dpkg-deb -f "$work/a/$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends: $depends"
dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless -r memtap >"$work/remove.log" 2>&1 ||
    fail "dpkg -r: $(tail -n 5 "$work/remove.log")"
[ ! -e "$root/usr/bin/memtap" ] || fail "dpkg -r left /usr/bin/memtap"

# The archives: their own checks, with build/ (made by scripts/build) as the
# build whose programs it must hold.
bash tests/dist/dos_archive_test.sh "$work/a/$freedos" "$work/a/$zip" "$root_dir/build" "$version" ||
    fail "DOS archive test"

[ "$failures" -eq 0 ] && echo "package: $deb, $freedos and $zip build reproducibly, Lintian clean, install with dpkg"
exit $((failures > 0))
