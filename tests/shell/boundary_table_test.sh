#!/usr/bin/env bash
# docs/architecture.md's boundary table against the files: every header of
# src/platform/ is a row of it or named as portable, every file of a row
# exists and includes its header, and each header has its DOS file and a
# file in each Linux end (the simulated machine and the host).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
doc=$root/docs/architecture.md
platform=$root/src/platform
status=0
fail() {
  echo "boundary table: $*" >&2
  status=1
}

rows=$(sed -n '/^## The boundary/,/^## /p' "$doc" | grep -E '^\| `[a-z_]+\.h` \|' || true)
[ -n "$rows" ] || fail "no table under '## The boundary'"
portable=$(sed -n '/^## The boundary/,/^## /p' "$doc" | sed -n '/^The portable part/,/^$/p')

while IFS='|' read -r _ header _ dos sys linux host _; do
  header=$(echo "$header" | tr -d ' `')
  [ -f "$platform/$header" ] || fail "$header: no such header"
  for cell in "$dos" "$sys" "$linux" "$host"; do
    file=$(echo "$cell" | tr -d ' `')
    [ -n "$file" ] || continue
    if [ ! -f "$platform/$file" ]; then
      fail "$header: $file does not exist"
    elif ! grep -q "#include \"platform/$header\"" "$platform/$file"; then
      fail "$header: $file does not include it"
    fi
  done
  [ -n "$(echo "$dos" | tr -d ' ')" ] || fail "$header: no DOS file"
  [ -n "$(echo "$linux" | tr -d ' ')" ] || fail "$header: no file of the simulated machine"
  [ -n "$(echo "$host" | tr -d ' ')" ] || fail "$header: no file of the host end"
done <<<"$rows"

for path in "$platform"/*.h; do
  header=$(basename "$path")
  if ! grep -q "^| \`$header\` |" <<<"$rows" && ! grep -q "\`$header\`" <<<"$portable"; then
    fail "$header is neither a row of the table nor named as portable"
  fi
done
exit $status
