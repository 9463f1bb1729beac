#!/bin/bash
# check_i686_code.sh FILE...: the 32-bit build's own code (its objects or
# archives) holds no instruction that a Pentium Pro lacks: no MMX, no SSE
# (nor its fences, prefetches and non-temporal stores), no FXSAVE, nothing
# newer. The C library's routines that pick an SSE variant at run time by
# CPUID are not ours and are not in these files. TZCNT is allowed: it is
# GCC's "rep bsf", which older processors run as BSF, the same result for
# the nonzero values it is used on.
set -u
newer='%x?mm[0-9]|%ymm|\<(emms|fxsave|fxrstor|[lsm]fence|prefetch[a-z0-9]*|movnt[a-z]*|[ls]dmxcsr|maskmovq|popcnt|lzcnt|movbe|crc32[bwlq]?|rdtscp|cmpxchg16b|clflush[a-z]*)\>'
status=0

# The pattern itself must see SSE where there is some: code built for SSE2.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'double twice(double x) { return x + x; }\n' >"$probe/sse.c"
gcc -m32 -O2 -msse2 -mfpmath=sse -c "$probe/sse.c" -o "$probe/sse.o" || { echo "FAIL: gcc -m32 -msse2"; exit 1; }
objdump -d --no-show-raw-insn "$probe/sse.o" | grep -qE "$newer" ||
    { echo "FAIL: the pattern finds no SSE in code built with -msse2"; exit 1; }

for file in "$@"; do
    if ! objdump -f "$file" | grep -q 'file format elf32-i386'; then
        echo "FAIL: $file is no 32-bit i386 object"
        status=1
        continue
    fi
    code=$(objdump -d --no-show-raw-insn "$file")
    [ "$(grep -c '^ *[0-9a-f]*:' <<<"$code")" -gt 100 ] || { echo "FAIL: $file has hardly any code"; status=1; }
    found=$(grep -E "$newer" <<<"$code" | head -n 5)
    if [ -n "$found" ]; then
        echo "FAIL: $file has instructions a Pentium Pro lacks:"
        sed 's/^/    /' <<<"$found"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "no MMX or SSE in $# files"
exit "$status"
