#!/usr/bin/env bash
# Compiles every core source file as the DOS build does: 16-bit real mode,
# freestanding, no exceptions, no RTTI, no standard library. Also refuses any
# include of a hosted header in the core.
set -euo pipefail
src=${1:?source root}
cxx=${CXX16:-g++}
status=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for dir in driver mtrr pci cpu help platform; do
  for file in "$src/$dir"/*.cpp "$src/$dir"/*.h; do
    [ -e "$file" ] || continue
    if grep -nE '^\s*#\s*include\s*<' "$file" | grep -vE '<(stdint|stddef)\.h>'; then
      echo "hosted header in core file $file" >&2
      status=1
    fi
  done
  for file in "$src/$dir"/*.cpp; do
    [ -e "$file" ] || continue
    if ! "$cxx" -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic -fno-pie \
        -Wall -Wextra -Werror -I"$src" -c "$file" -o "$out/$(basename "$file").o"; then
      echo "16-bit build failed: $file" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "all core files build for 16-bit real mode"
exit $status
