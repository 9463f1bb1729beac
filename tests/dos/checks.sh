# Result checks for the DOS tests. Sourced by tests/dos/dos_*_test.sh.

failures=0

# expect NAME EXPECTED ACTUAL
expect() {
    if [ "$2" == "$3" ]; then
        echo "ok   $1"
    else
        echo "FAIL $1"
        echo "  expected: $(printf '%s' "$2" | LC_ALL=C cat -A | sed '2,$s/^/            /')"
        echo "  actual:   $(printf '%s' "$3" | LC_ALL=C cat -A | sed '2,$s/^/            /')"
        failures=$((failures + 1))
    fi
}

# The .COM files come from the build folder of the memtap binary ($1 of the
# test). Without DOSBox or without the DOS build there is nothing to run.
dos_test_setup() {
    local memtap=$1
    build_dir=$(cd "$(dirname "$memtap")" && pwd)
    memtap_com=$build_dir/memtap.com
    probe_com=$build_dir/dos/probe.com
    if ! command -v dosbox > /dev/null; then
        echo "SKIP: dosbox is not installed"
        exit 0
    fi
    if [ ! -f "$memtap_com" ] || [ ! -f "$probe_com" ]; then
        echo "SKIP: memtap.com is not built (MEMTAP_DOS is off)"
        exit 0
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}

# A fresh drive C: with the two programs.
new_drive() {
    local dir=$work/$1
    dosbox_prepare "$dir"
    cp "$memtap_com" "$dir/MEMTAP.COM"
    cp "$probe_com" "$dir/PROBE.COM"
    echo "$dir"
}

# The text of a file that a DOS run wrote; every line must end in CR LF.
dos_file() {
    local file=$1
    if [ ! -f "$file" ]; then
        echo "(missing)"
        return
    fi
    local lf crlf
    lf=$(LC_ALL=C tr -cd '\n' < "$file" | wc -c)
    crlf=$(LC_ALL=C grep -c $'\r$' "$file")
    if [ -s "$file" ] && { [ "$lf" != "$crlf" ] || [ "$(tail -c1 "$file" | od -An -tx1)" != " 0a" ]; }; then
        echo "(not all lines end in CR LF)"
    fi
    LC_ALL=C tr -d '\r' < "$file"
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
