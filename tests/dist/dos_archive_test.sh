#!/usr/bin/env bash
# The DOS archives as a DOS user gets them: the FreeDOS package in the layout
# FreeDOS's package tools install (APPINFO\MEMTAP.LSM, BIN\, DOC\MEMTAP\,
# with the folders' entries) and the plain download with the same files at
# its root; exactly the programs the build made (MEMTAP.SYS when it made
# memtap.sys), under 8.3 names; the texts in code page 437 with CR LF and at
# most 78 columns; one time stamp on every entry.
set -uo pipefail
freedos=${1:?usage: dos_archive_test.sh FREEDOS_PACKAGE PLAIN_ARCHIVE BUILD_DIR VERSION}
plain=${2:?plain archive}
build=${3:?build folder}
version=${4:?version}
. "$(dirname "$0")/../support/checks.sh"
work_folder
export LC_ALL=C

[ "$(basename "$freedos")" = memtap.zip ] || fail "FreeDOS package name $(basename "$freedos")"
[ "$(basename "$plain")" = "memtap-$version-dos.zip" ] || fail "archive name $(basename "$plain")"
programs=(MEMTAP.COM)
[ -f "$build/memtap.sys" ] && programs+=(MEMTAP.SYS)

# dos_text FILE: CR LF on every line and nowhere else, at most 78 columns,
# no control character, and bytes that read back as code page 437 but are
# not UTF-8 in disguise.
dos_text() {
    local file=$1 name=$2
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$name does not end in CR LF"
    tr -d '\r' <"$file" >"$work/lf"
    [ "$(grep -c '' "$work/lf")" -eq "$(grep -c $'\r$' "$file")" ] || fail "$name: a line without CR LF"
    [ "$(tr -cd '\r' <"$file" | wc -c)" -eq "$(grep -c '' "$work/lf")" ] || fail "$name: a CR inside a line"
    awk 'length($0) > 78 { print NR ": " length($0) " columns" }' "$work/lf" | head -n 3 >"$work/long"
    [ ! -s "$work/long" ] || fail "$name: lines over 78 columns: $(cat "$work/long")"
    ! grep -q '[[:cntrl:]]' "$work/lf" || fail "$name: a tab or control character"
    iconv -f CP437 -t UTF-8 "$file" | iconv -f UTF-8 -t CP437 | cmp -s - "$file" || fail "$name: not code page 437"
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/lf"; then
        ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$name: its high bytes are UTF-8, not code page 437"
    fi
}

# check_archive ARCHIVE PREFIX_OF_PROGRAMS PREFIX_OF_MANUAL PREFIX_OF_LSM FOLDER...
check_archive() {
    local archive=$1 bin=$2 doc=$3 appinfo=$4 x program
    shift 4
    local expected=("$@")
    for program in "${programs[@]}"; do expected+=("$bin$program"); done
    expected+=("${doc}MEMTAP.TXT" "${appinfo}MEMTAP.LSM")
    unzip -tq "$archive" >/dev/null || fail "$archive: unzip -t finds faults"
    unzip -Z1 "$archive" >"$work/names"
    [ "$(tr '\n' ' ' <"$work/names")" = "${expected[*]} " ] ||
        fail "$(basename "$archive") holds $(tr '\n' ' ' <"$work/names"), wanted ${expected[*]}"
    while IFS= read -r name; do
        IFS=/ read -ra parts <<<"$name"
        for part in "${parts[@]}"; do
            [[ $part =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || fail "$name: '$part' is not an 8.3 name"
        done
    done <"$work/names"
    [ "$(unzip -Z -T "$archive" | awk '/^[-d]/ { print $7 }' | sort -u | wc -l)" -eq 1 ] ||
        fail "$(basename "$archive"): the entries carry different times"

    x=$work/x.$(basename "$archive")
    mkdir "$x"
    unzip -q "$archive" -d "$x"
    for program in memtap.com memtap.sys; do
        [ -f "$build/$program" ] || continue
        cmp -s "$build/$program" "$x/$bin${program^^}" || fail "$bin${program^^} is not the built $program"
    done
    dos_text "$x/${doc}MEMTAP.TXT" "${doc}MEMTAP.TXT"
    dos_text "$x/${appinfo}MEMTAP.LSM" "${appinfo}MEMTAP.LSM"
    # The German part in code page 437: "ändert" starts with 84h.
    grep -q $'\x84ndert' "$x/${doc}MEMTAP.TXT" || fail "MEMTAP.TXT: no 'ändert' in code page 437"
    head -n 1 "$x/${doc}MEMTAP.TXT" | grep -q "^memtap $version for DOS" ||
        fail "MEMTAP.TXT: not headed 'memtap $version for DOS'"
    tr -d '\r' <"$x/${appinfo}MEMTAP.LSM" >"$work/lsm"
    [ "$(head -n 1 "$work/lsm")" = Begin3 ] && [ "$(tail -n 1 "$work/lsm")" = End ] || fail "MEMTAP.LSM: not Begin3 .. End"
    for field in Title Version Entered-date Description Keywords Author Maintained-by Platforms Copying-policy; do
        grep -q "^$field: " "$work/lsm" || fail "MEMTAP.LSM: no $field"
    done
    grep -qx "Version: *$version" "$work/lsm" || fail "MEMTAP.LSM: not version $version"
    grep -qE '^Entered-date: *[0-9]{4}-[0-9]{2}-[0-9]{2}$' "$work/lsm" || fail "MEMTAP.LSM: Entered-date is not YYYY-MM-DD"
    grep -qx "Copying-policy: *MIT" "$work/lsm" || fail "MEMTAP.LSM: not Copying-policy MIT"
}
check_archive "$freedos" BIN/ DOC/MEMTAP/ APPINFO/ APPINFO/ BIN/ DOC/ DOC/MEMTAP/
# The folders' entries are folders.
[ "$(unzip -Z "$freedos" | awk '/^d/ { print $9 }' | tr '\n' ' ')" = "APPINFO/ BIN/ DOC/ DOC/MEMTAP/ " ] ||
    fail "memtap.zip: the folder entries are $(unzip -Z "$freedos" | awk '/^d/ { print $9 }' | tr '\n' ' ')"
check_archive "$plain" "" "" ""
cmp -s "$work/x.memtap.zip/DOC/MEMTAP/MEMTAP.TXT" "$work/x.$(basename "$plain")/MEMTAP.TXT" ||
    fail "the two archives hold different manuals"

checks_end "DOS archives: the FreeDOS package and the plain one, in 8.3 names, texts in code page 437 with CR LF"
