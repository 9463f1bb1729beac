#!/usr/bin/env bash
# The DOS archive as a DOS user gets it: exactly the programs the build made
# (MEMTAP.SYS when it made memtap.sys), the manual and APPINFO/MEMTAP.LSM,
# under 8.3 names; the texts in code page 437 with CR LF and at most 78
# columns; one time stamp on every file.
set -uo pipefail
archive=${1:?usage: dos_archive_test.sh ARCHIVE BUILD_DIR VERSION}
build=${2:?build folder}
version=${3:?version}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

[ "$(basename "$archive")" = "memtap-$version-dos.zip" ] || fail "archive name $(basename "$archive")"
unzip -tq "$archive" >/dev/null || fail "unzip -t finds faults"
unzip -Z1 "$archive" >"$work/names"
expected=(MEMTAP.COM)
[ -f "$build/memtap.sys" ] && expected+=(MEMTAP.SYS)
expected+=(MEMTAP.TXT APPINFO/MEMTAP.LSM)
[ "$(tr '\n' ' ' <"$work/names")" = "${expected[*]} " ] ||
    fail "archive holds $(tr '\n' ' ' <"$work/names"), wanted ${expected[*]}"
while IFS= read -r name; do
    IFS=/ read -ra parts <<<"$name"
    for part in "${parts[@]}"; do
        [[ $part =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || fail "$name: '$part' is not an 8.3 name"
    done
done <"$work/names"
[ "$(unzip -Z -T "$archive" | awk '/^[-d]/ { print $7 }' | sort -u | wc -l)" -eq 1 ] ||
    fail "the files carry different times"

mkdir "$work/x"
unzip -q "$archive" -d "$work/x"
for program in memtap.com memtap.sys; do
    upper=$(echo "$program" | tr '[:lower:]' '[:upper:]')
    [ -f "$build/$program" ] || continue
    cmp -s "$build/$program" "$work/x/$upper" || fail "$upper is not the built $program"
done

# dos_text NAME: CR LF on every line and nowhere else, at most 78 columns,
# no control character, and bytes that read back as code page 437 but are
# not UTF-8 in disguise.
dos_text() {
    local file=$work/x/$1
    [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$1 does not end in CR LF"
    tr -d '\r' <"$file" >"$work/lf"
    [ "$(grep -c '' "$work/lf")" -eq "$(grep -c $'\r$' "$file")" ] || fail "$1: a line without CR LF"
    [ "$(tr -cd '\r' <"$file" | wc -c)" -eq "$(grep -c '' "$work/lf")" ] || fail "$1: a CR inside a line"
    awk 'length($0) > 78 { print FILENAME ":" NR ": " length($0) " columns" }' "$work/lf" | head -n 3 >"$work/long"
    [ ! -s "$work/long" ] || fail "$1: lines over 78 columns: $(cat "$work/long")"
    ! grep -q '[[:cntrl:]]' "$work/lf" || fail "$1: a tab or control character"
    iconv -f CP437 -t UTF-8 "$file" | iconv -f UTF-8 -t CP437 | cmp -s - "$file" || fail "$1: not code page 437"
    if LC_ALL=C grep -q '[^[:print:][:space:]]' "$work/lf"; then
        ! iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$1: its high bytes are UTF-8, not code page 437"
    fi
}
dos_text MEMTAP.TXT
dos_text APPINFO/MEMTAP.LSM
# The German summary in code page 437: "ändert" starts with 84h.
grep -q $'\x84ndert' "$work/x/MEMTAP.TXT" || fail "MEMTAP.TXT: no 'ändert' in code page 437"
head -n 1 "$work/x/MEMTAP.TXT" | grep -q "^memtap $version for DOS" || fail "MEMTAP.TXT: not headed 'memtap $version for DOS'"
tr -d '\r' <"$work/x/APPINFO/MEMTAP.LSM" >"$work/lsm"
[ "$(head -n 1 "$work/lsm")" = Begin3 ] && [ "$(tail -n 1 "$work/lsm")" = End ] || fail "MEMTAP.LSM: not Begin3 .. End"
for field in Title Version Entered-date Description Keywords Author Maintained-by Platforms Copying-policy; do
    grep -q "^$field: " "$work/lsm" || fail "MEMTAP.LSM: no $field"
done
grep -qx "Version: *$version" "$work/lsm" || fail "MEMTAP.LSM: not version $version"
grep -qE '^Entered-date: *[0-9]{4}-[0-9]{2}-[0-9]{2}$' "$work/lsm" || fail "MEMTAP.LSM: Entered-date is not YYYY-MM-DD"

[ "$failures" -eq 0 ] && echo "DOS archive: $(tr '\n' ' ' <"$work/names")in 8.3 names, texts in code page 437 with CR LF"
exit $((failures > 0))
