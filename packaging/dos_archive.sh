#!/bin/sh
# dos_archive.sh LAYOUT OUT EPOCH VERSION DATE MEMTAP.TXT IMAGE...: a DOS
# archive OUT with the programs (memtap.com, memtap.sys) under their 8.3
# names in capitals, the manual and the package description MEMTAP.LSM.
#   freedos  the layout FreeDOS's package tools install, with its folder
#            entries: APPINFO\MEMTAP.LSM, BIN\MEMTAP.COM, BIN\MEMTAP.SYS,
#            DOC\MEMTAP\MEMTAP.TXT
#   plain    the same files at the archive's root, for copying by hand
# Every file gets the time EPOCH and mode 644 (folders 755), zip stores no
# extra fields and the order is fixed, so one commit always gives the same
# bytes.
set -eu
layout=$1 out=$2 epoch=$3 version=$4 date=$5 text=$6
shift 6
here=$(cd "$(dirname "$0")" && pwd)
stage=$out.stage
rm -rf "$stage" "$out.tmp"
trap 'rm -rf "$stage" "$out.tmp"' EXIT
case $layout in
freedos) bin=BIN/ doc=DOC/MEMTAP/ appinfo=APPINFO/ ;;
plain) bin= doc= appinfo= ;;
*)
  echo "dos_archive.sh: no layout '$layout' (freedos or plain)" >&2
  exit 1
  ;;
esac
mkdir -p "$stage"
folders=
for folder in $appinfo $bin DOC/ $doc; do
  [ "$layout" = freedos ] || break
  mkdir -p "$stage/$folder"
  case " $folders " in *" $folder "*) ;; *) folders="$folders $folder" ;; esac
done
files=
for image in "$@"; do
  name=$bin$(basename "$image" | tr '[:lower:]' '[:upper:]')
  cp "$image" "$stage/$name"
  files="$files $name"
done
cp "$text" "$stage/${doc}MEMTAP.TXT"
sh "$here/dos_text.sh" "$here/memtap.lsm" "$stage/${appinfo}MEMTAP.LSM" "$version" "$date"
files="$files ${doc}MEMTAP.TXT ${appinfo}MEMTAP.LSM"
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -exec touch -d "@$epoch" {} +
# The folders first, then the programs, the manual, the description.
# zip writes local times: UTC keeps them independent of the builder's zone.
(cd "$stage" && TZ=UTC LC_ALL=C zip -X -q -9 "$out.tmp" $folders $files)
mv "$out.tmp" "$out"
