#!/usr/bin/env bash
# Compiles every core source file as the DOS build does: 16-bit real mode,
# freestanding, no exceptions, no RTTI, no standard library. Also refuses any
# include of a hosted header in the core.
# Usage: check_freestanding_16bit.sh SRC CXX FLAGS... (CMake passes
# cmake/dos.cmake's compiler and flags).
set -euo pipefail
src=${1:?usage: check_freestanding_16bit.sh SRC CXX FLAGS...}
cxx=${2:?usage: check_freestanding_16bit.sh SRC CXX FLAGS...}
shift 2
flags=("$@")
[ ${#flags[@]} -gt 0 ] || { echo "check_freestanding_16bit.sh: no compiler flags given" >&2; exit 64; }
status=0
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for dir in driver mtrr pci cpu help measure platform; do
  for file in "$src/$dir"/*.cpp "$src/$dir"/*.h; do
    [ -e "$file" ] || continue
    if grep -nE '^\s*#\s*include\s*<' "$file" | grep -vE '<(stdint|stddef)\.h>'; then
      echo "hosted header in core file $file" >&2
      status=1
    fi
  done
  for file in "$src/$dir"/*.cpp; do
    [ -e "$file" ] || continue
    if ! "$cxx" "${flags[@]}" -I"$src" -c "$file" -o "$out/$(basename "$file").o"; then
      echo "16-bit build failed: $file" >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "all core files build for 16-bit real mode"
exit $status
