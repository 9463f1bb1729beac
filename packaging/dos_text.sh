#!/bin/sh
# dos_text.sh IN OUT VERSION DATE: the UTF-8 text IN as a DOS text file OUT,
# with @VERSION@ and @DATE@ filled in and the lines that start with "@@ "
# (notes for the text's writers) left out: code page 437, CR LF line ends, at
# most 78 columns. Fails, writing nothing, on a character that code page 437
# lacks, a tab or another control character, or a longer line.
set -eu
in=$1 out=$2 version=$3 date=$4
tmp=$out.tmp
trap 'rm -f "$tmp" "$tmp.437"' EXIT
mkdir -p "$(dirname "$out")"
sed -e '/^@@ /d' -e "s/@VERSION@/$version/g" -e "s/@DATE@/$date/g" "$in" >"$tmp"
if ! iconv -f UTF-8 -t CP437 "$tmp" >"$tmp.437"; then
  echo "$in: a character that code page 437 lacks" >&2
  exit 1
fi
# One byte a column from here on.
LC_ALL=C awk -v file="$in" '
  length($0) > 78 { printf "%s:%d: %d columns, at most 78\n", file, NR, length($0) >"/dev/stderr"; bad = 1 }
  /[\001-\037\177]/ { printf "%s:%d: a tab or control character\n", file, NR >"/dev/stderr"; bad = 1 }
  END { exit bad }' "$tmp.437"
sed 's/$/\r/' "$tmp.437" >"$tmp"
mv "$tmp" "$out"
