#!/usr/bin/env bash
# The privileged instructions of the DOS images, read from their disassembly
# (objdump): each primitive of platform/dos/processor_dos.cpp holds its own
# instruction, once and with its exact encoding, and no other code holds a
# privileged instruction at all. No emulator models the caches: an INVD in
# place of WBINVD, which on a real Pentium Pro throws modified cache lines
# away, passes every test that runs the program.
#
#   privileged_opcodes.sh ELF IMAGE [ELF IMAGE ...]
#
# ELF is a linked DOS program with its symbols, IMAGE the flat file made from
# it (memtap.com, memtap.sys); IMAGE must hold exactly ELF's loaded bytes.
set -uo pipefail
[ $# -ge 2 ] && [ $(($# % 2)) -eq 0 ] || { echo "usage: $0 ELF IMAGE [ELF IMAGE ...]" >&2; exit 64; }
for tool in objdump objcopy; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (Debian package binutils)"; exit 1; }
done

# function|mnemonic|encoding[|times] (an extended regular expression over
# objdump's bytes; times, 1 where it is not given, how often the function
# holds it). Where the instruction names a general register, any one fits;
# the control register and the form are fixed: 0F 20/22 with mod 11 and
# reg 0 (CR0) or 3 (CR3), 0F 01 with reg 4 (SMSW to a register) or reg 2
# and a 16-bit displacement (LGDT of a variable). No prefix.
# dos_segment_limits (segment_limits.S) is the one function with more than
# one: its short stay in protected mode, which sets PE and clears it again.
EXPECTED='cpu_read_msw|smsw|0f 01 e[0-7]
cpu_cpuid|cpuid|0f a2
cpu_rdmsr|rdmsr|0f 32
cpu_wrmsr|wrmsr|0f 30
cpu_read_cr0|mov|0f 20 c[0-7]
cpu_write_cr0|mov|0f 22 c[0-7]
cpu_read_cr3|mov|0f 20 d[89a-f]
cpu_write_cr3|mov|0f 22 d[89a-f]
cpu_wbinvd|wbinvd|0f 09
cpu_disable_interrupts|cli|fa
cpu_enable_interrupts|sti|fb
cpu_read_tsc|rdtsc|0f 31
dos_segment_limits|cli|fa
dos_segment_limits|lgdtw?|0f 01 16 [0-9a-f][0-9a-f] [0-9a-f][0-9a-f]
dos_segment_limits|mov|0f 20 c[0-7]
dos_segment_limits|mov|0f 22 c[0-7]|2'

failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Every privileged instruction of ELF's code, one "function|bytes|text" each.
privileged_instructions() {
    objdump -d -w -C -M i8086 "$1" | awk -F'\t' '
        /^[0-9a-f]+ <.+>:$/ { f = $0; sub(/^[0-9a-f]+ </, "", f); sub(/>:$/, "", f); sub(/\(.*$/, "", f); next }
        NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ {
            bytes = $2; sub(/ +$/, "", bytes)
            text = $3; split(text, word, " ")
            m = word[1]
            if (m ~ /^(rdtsc|wbinvd|invd|rdmsr|wrmsr|cpuid|smsw|lmsw|cli|sti|hlt|clts|invlpg|lgdt|lidt|lldt|ltr|sgdt|sidt|rdpmc|rsm)[wl]?$/ ||
                text ~ /%[cdt]r[0-9]/)
                print f "|" bytes "|" text
        }'
}

while [ $# -gt 0 ]; do
    elf=$1 image=$2
    shift 2
    name=$(basename "$image")
    flat=$(mktemp)
    if ! objcopy -O binary "$elf" "$flat" || ! cmp -s "$flat" "$image"; then
        fail "$name: not the loaded bytes of $(basename "$elf")"
    fi
    rm -f "$flat"
    found=$(privileged_instructions "$elf")
    [ -n "$found" ] || fail "$name: no privileged instruction found (is $(basename "$elf") 16-bit code?)"

    while IFS='|' read -r function bytes text; do
        [ -n "$function" ] || continue
        ok=0
        while IFS='|' read -r f m encoding _; do
            if [ "$f" = "$function" ] && [[ ${text%% *} =~ ^($m)$ ]] && [[ $bytes =~ ^($encoding)$ ]]; then
                ok=1
            fi
        done <<<"$EXPECTED"
        [ $ok = 1 ] || fail "$name: $function holds [$bytes] $text"
    done <<<"$found"

    while IFS='|' read -r f m encoding times; do
        times=${times:-1}
        count=$(awk -F'|' -v f="$f" -v m="$m" -v e="^($encoding)$" \
            '$1 == f && $3 ~ "^(" m ")( |$)" && $2 ~ e { n++ } END { print n + 0 }' <<<"$found")
        if [ "$count" = "$times" ]; then
            echo "ok   $name: $f: $m ($encoding) $times time(s)"
        else
            fail "$name: $f holds $count times $m ($encoding), not $times"
        fi
    done <<<"$EXPECTED"
done

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
