#!/bin/bash
# Builds the boot floppy of the emulator tests.
#   build_floppy.sh OUT.img PROGRAM.com RUNS.txt [WORKDIR [DRIVER.sys]]
# PROGRAM.com is the program of the list's "m" lines; the probe (probe.asm,
# assembled here) is the program of its "p" lines, DRIVER.sys (by default
# the .sys beside PROGRAM.com, if there is one) the device driver of its "d"
# lines. The floppy is a plain
# 1.44 MB image: the boot sector, then the DOS stand-in with the list and
# both programs, read by the boot sector sector by sector.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$1 program=$2 runs=$3
work=${4:-$(dirname "$out")}
driver=${5:-${program%.*}.sys}
if [ ! -f "$driver" ]; then
    driver=$work/no_driver.sys
    : >"$driver"
fi

command -v nasm >/dev/null || { echo "build_floppy: nasm is missing (Debian package nasm)" >&2; exit 2; }
[ -f "$program" ] || { echo "build_floppy: no program $program" >&2; exit 2; }
size=$(stat -c %s "$program")
# A .COM program has one 64 KB segment: the PSP, the image from 100h, and
# room for its stack.
if [ "$size" -gt $((0xFE00)) ]; then
    echo "build_floppy: $program has $size bytes, too big for a .COM" >&2
    exit 2
fi

nasm -f bin -I"$here/" -o "$work/probe.com" "$here/probe.asm"
nasm -f bin -I"$here/" -DPROGRAM="\"$program\"" -DPROBE="\"$work/probe.com\"" -DLIST="\"$runs\"" -DDRIVER="\"$driver\"" \
    -o "$out" "$here/boot.asm"
truncate -s 1474560 "$out"
