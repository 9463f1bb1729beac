#!/usr/bin/env bash
# scripts/package twice, into two folders: the Debian package and the DOS
# archives are byte for byte the same; the package is Lintian clean, installs
# with dpkg into an empty root, and the memtap there runs; the archive passes
# its own test against the build in build/.
set -uo pipefail
cd "$(dirname "$0")/../.."
root_dir=$(pwd)
. tests/support/checks.sh
work_folder

version=$(sed -n 's/^project(memtap VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
deb=memtap_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
zip=memtap-$version-dos.zip
freedos=memtap.zip
# On amd64 scripts/package makes the i386 package too.
deb_i386=
[ "$(dpkg-architecture -qDEB_HOST_ARCH)" != amd64 ] || deb_i386=memtap_${version}_i386.deb
for run in a b; do
    ./scripts/package "$work/$run" >"$work/$run.log" 2>&1 || {
        tail -n 40 "$work/$run.log" >&2
        echo "FAIL: scripts/package ($run)" >&2
        exit 1
    }
done
for file in "$deb" $deb_i386 "$freedos" "$zip"; do
    [ -f "$work/a/$file" ] || fail "no dist/$file"
    cmp -s "$work/a/$file" "$work/b/$file" || fail "two builds of $file differ"
done
[ "$(ls "$work/a" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$deb" $deb_i386 "$freedos" "$zip" | sort | tr '\n' ' ')" ] ||
    fail "dist holds $(ls "$work/a" | tr '\n' ' ')"

# Lintian: no error, warning or even informational tag.
for file in "$deb" $deb_i386; do
    lintian --info --pedantic --fail-on error,warning,info,pedantic "$work/a/$file" >"$work/lintian" 2>&1 ||
        fail "lintian $file: $(grep -v 'running with root privileges' "$work/lintian" | head -n 10)"
done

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

# The i386 package in an i386 Debian root (tests/dist/i386_chroot.sh): dpkg
# installs it with the dependencies it names, and its memtap runs there.
if [ -n "$deb_i386" ]; then
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    chroot=$work/chroot-i386
    if ! "${as_root[@]}" bash tests/dist/i386_chroot.sh unpack "$chroot"; then
        fail "no i386 root for the chroot (tests/dist/i386_chroot.sh)"
    else
        cp "$work/a/$deb_i386" "$chroot/tmp/"
        in_chroot() { "${as_root[@]}" chroot "$chroot" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
        in_chroot dpkg -i "/tmp/$deb_i386" >"$work/chroot-dpkg.log" 2>&1 ||
            fail "i386 chroot: dpkg -i: $(tail -n 5 "$work/chroot-dpkg.log")"
        [ "$(in_chroot dpkg --print-architecture)" = i386 ] || fail "the chroot is no i386 Debian"
        [ "$(in_chroot memtap --version 2>&1 | head -n 1)" = "memtap $version" ] ||
            fail "i386 chroot: memtap --version: $(in_chroot memtap --version 2>&1 | head -n 3)"
        screen=$(in_chroot memtap --state=/tmp/state.json --print-screen Z </dev/null 2>&1)
        grep -q "PPro, Model:1, Step:9" <<<"$screen" ||
            fail "i386 chroot: memtap --print-screen Z shows no status screen: $(head -n 5 <<<"$screen")"
        lines=$(in_chroot memtap --state=/tmp/state.json --print-screen Z </dev/null | wc -l)
        [ "$lines" -eq 25 ] || fail "i386 chroot: the status screen has $lines lines"
        "${as_root[@]}" rm -rf "$chroot"
    fi
fi

# The archives: their own checks, with build/ (made by scripts/build) as the
# build whose programs it must hold.
bash tests/dist/dos_archive_test.sh "$work/a/$freedos" "$work/a/$zip" "$root_dir/build" "$version" ||
    fail "DOS archive test"

checks_end "package: $deb, ${deb_i386:+$deb_i386 (installed in an i386 chroot too), }$freedos and $zip build reproducibly, Lintian clean, install with dpkg"
