#!/bin/sh
# dos_archive.sh OUT EPOCH VERSION DATE MEMTAP.TXT IMAGE...: the DOS archive
# OUT with the programs (memtap.com, memtap.sys) under their 8.3 names in
# capitals, the manual and APPINFO/MEMTAP.LSM. Every file gets the time
# EPOCH and mode 644, zip stores no extra fields and the order is fixed, so
# one commit always gives the same bytes.
set -eu
out=$1 epoch=$2 version=$3 date=$4 text=$5
shift 5
here=$(cd "$(dirname "$0")" && pwd)
stage=$out.stage
rm -rf "$stage" "$out.tmp"
trap 'rm -rf "$stage" "$out.tmp"' EXIT
mkdir -p "$stage/APPINFO"
files=
for image in "$@"; do
  name=$(basename "$image" | tr '[:lower:]' '[:upper:]')
  cp "$image" "$stage/$name"
  files="$files $name"
done
cp "$text" "$stage/MEMTAP.TXT"
sh "$here/dos_text.sh" "$here/memtap.lsm" "$stage/APPINFO/MEMTAP.LSM" "$version" "$date"
files="$files MEMTAP.TXT APPINFO/MEMTAP.LSM"
chmod 644 "$stage"/*.* "$stage"/APPINFO/*
find "$stage" -exec touch -d "@$epoch" {} +
# zip writes local times: UTC keeps them independent of the builder's zone.
(cd "$stage" && TZ=UTC LC_ALL=C zip -X -D -q -9 "$out.tmp" $files)
mv "$out.tmp" "$out"
