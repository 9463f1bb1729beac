#!/usr/bin/env bash
# The DOS platform layer of memtap.com under DOSBox's DOS and BIOS, through
# probe.com (tests/dos/probe_main.cpp), which links the same layer: the
# command tail, the country query, handle 1's process file table entry, the
# exception entry stubs on a real invalid opcode, the BIOS keys and line
# editing, a typed Ctrl-C, the video backend and the exit handler.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/dosbox.sh"
source "$here/checks.sh"
dos_test_setup "${1:?path of the memtap binary}"

# --- command tails: one PROBE PARAMS run each ----------------------------
# Each case: the text after "PROBE PARAMS" in the batch line | the expected
# parameters after PARAMS itself, one per line.
tab=$'\t'
params_cases=(
    "|"
    "  a  b/c ,x:WC \"q\"|a b/c ,x:WC \"q\""
    " 1/E0000000,4M:wc  V  FRAME,8M  |1/E0000000,4M:wc V FRAME,8M"
    " one${tab}two |one two"
    " $(printf 'f\x81r') $(printf '\x84')|$(printf 'f\x81r \x84')"
    " $(printf 'x%.0s' {1..60}) $(printf 'y%.0s' {1..50}) z|$(printf 'x%.0s' {1..60}) $(printf 'y%.0s' {1..50}) z"
)

drive=$(new_drive platform)
{
    echo "@ECHO OFF"
    # First of all, before any redirection: DOSBox's shell keeps handle 1
    # on a process file table entry of its own once it has redirected.
    echo "PROBE HANDLE"
    echo "CALL STATUS HANDLE1.TXT"
    echo "PROBE HANDLE > HANDLE.TXT"
    echo "CALL STATUS HANDLE2.TXT"
    i=0
    for case in "${params_cases[@]}"; do
        echo "PROBE PARAMS${case%%|*} > PARAMS$i.TXT"
        i=$((i + 1))
    done
    echo "PROBE COUNTRY > COUNTRY1.TXT"
    echo "PROBE TRAPS > TRAPS.TXT"
    echo "PROBE KEYS > KEYS.TXT"
    echo "PROBE BREAK > BREAK.TXT"
    echo "CALL STATUS BREAKST.TXT"
    echo "PROBE VIDEO > VIDEO.TXT"
    echo "PROBE GRAPHICS > GRAPHICS.TXT"
    echo "PROBE START > START.TXT"
    echo "PROBE EXIT 7 > EXIT.TXT"
    echo "CALL STATUS EXITST.TXT"
    echo "PROBE EXITBREAK > EXITBRK.TXT"
    echo "CALL STATUS EXITBRST.TXT"
    echo "PROBE PENDING > PENDING.TXT"
    echo "PROBE EXITBREAK CTRLBREAK > EXITCB.TXT"
    echo "CALL STATUS EXITCBST.TXT"
    echo "PROBE PENDING > PENDCB.TXT"
    echo "PROBE SETCOUNTRY 49"
    echo "PROBE COUNTRY > COUNTRY2.TXT"
    # Last, as it stays resident: a DOS that changes the upper halves of
    # the 32-bit registers.
    echo "PROBE CLOBBER 49"
    echo "PROBE COUNTRY > COUNTRY3.TXT"
    echo "PROBE TRAPS > TRAPS2.TXT"
    echo "PROBE EXIT 7 > EXIT2.TXT"
    echo "CALL STATUS EXIT2ST.TXT"
} | dos_lines > "$drive/RUN.BAT"

status=0
dosbox_run "$drive" auto RUN.BAT || status=$?
expect "DOSBox ends by itself" 0 "$status"

expect "handle 1 entry, console" 1 "$(dos_file "$drive/HANDLE1.TXT")"
expect "handle 1 entry, redirected to a file" 3 "$(dos_file "$drive/HANDLE2.TXT")"

i=0
for case in "${params_cases[@]}"; do
    words=${case#*|}
    read -r -a list <<< "$words"
    expected="count: $((${#list[@]} + 1))"$'\n'"[PARAMS]"
    for w in "${list[@]}"; do
        expected+=$'\n'"[$w]"
    done
    expected+=$'\n'"[]"
    expect "parameters of \"PARAMS$(LC_ALL=C cat -v <<< "${case%%|*}")\"" "$expected" "$(dos_file "$drive/PARAMS$i.TXT")"
    i=$((i + 1))
done

expect "country code DOSBox reports" "country: 1" "$(dos_file "$drive/COUNTRY1.TXT")"
expect "country code of a DOS set to 49" "country: 49" "$(dos_file "$drive/COUNTRY2.TXT")"

expect "traps under a DOS that changes the 32-bit registers" "$(dos_file "$drive/TRAPS.TXT")" \
    "$(dos_file "$drive/TRAPS2.TXT")"
expect "country under a DOS that changes the 32-bit registers" "country: 49" \
    "$(dos_file "$drive/COUNTRY3.TXT")"
expect "exit handler under a DOS that changes the 32-bit registers" "exit handler" \
    "$(dos_file "$drive/EXIT2.TXT")"
expect "terminate's status under a DOS that changes the 32-bit registers" 7 \
    "$(dos_file "$drive/EXIT2ST.TXT")"

traps=$(dos_file "$drive/TRAPS.TXT")
for line in "ud2 trapped once" "ud2 frame ip" "ud2 frame cs" "ud2 frame flags" \
    "ud2 registers kept" "vector 06 given back" "fault in a handler trapped" \
    "fault in a handler, registers kept" "int 0d stepped over" "vector 0d given back" \
    "flags after cmp ax,ax" "msw real mode"; do
    expect "trap stub: $line" "$line: ok" "$(grep -F "$line:" <<< "$traps" || true)"
done
expect "CPUID on DOSBox's processor" "cpuid: GenuineIntel family 4" \
    "$(grep '^cpuid' <<< "$traps" || true)"
if grep -q '^rdmsr 1000: fault' <<< "$traps"; then
    expect "faulted RDMSR keeps EAX and EDX" "rdmsr fault keeps eax edx: ok" \
        "$(grep -F 'rdmsr fault keeps' <<< "$traps" || true)"
fi

expect "keys and line editing" "keys: 61 00 00 E0 08 1B 0D 84
no break after keys: ok
line: [xz]
ctrl-break read as break: ok
ctrl-break bit cleared: ok
int 1b is a break and clears the ctrl-break bit: ok
int 23 is a break: ok
no break pending: ok
int 24 fails the call: ok" "$(dos_file "$drive/KEYS.TXT")"

expect "typed Ctrl-C: ^C, then the exit handler" "^C
exit handler" "$(dos_file "$drive/BREAK.TXT")"
expect "exit status after a break" 255 "$(dos_file "$drive/BREAKST.TXT")"

expect "video cells, fill, scroll, cursor" "cell 0,0: ok
cell 79,24: ok
run to 79,24: ok
scrolled row: ok
scroll blank row: ok
outside scroll kept: ok
cursor: ok" "$(dos_file "$drive/VIDEO.TXT")"
expect "graphics mode replaced by text mode 3" "mode before: 13
mode after: 03
text cell after switch: ok" "$(dos_file "$drive/GRAPHICS.TXT")"
# GRAPHICS left yellow on blue at the cursor, top left.
expect "start attribute: the one at the cursor" "start attribute: 1E" \
    "$(dos_file "$drive/START.TXT")"

expect "exit handler runs once" "exit handler" "$(dos_file "$drive/EXIT.TXT")"
expect "terminate's status" 7 "$(dos_file "$drive/EXITST.TXT")"
expect "a break while ending: the exit handler runs to its end" "exit handler text
exit handler end" "$(dos_file "$drive/EXITBRK.TXT")"
expect "a break while ending: terminate's status" 7 "$(dos_file "$drive/EXITBRST.TXT")"
expect "a break while ending: no Ctrl-C left behind" "key waiting: none
ctrl-break bit: clear" "$(dos_file "$drive/PENDING.TXT")"
expect "a Ctrl-Break while ending: the exit handler runs to its end" "exit handler text
exit handler end" "$(dos_file "$drive/EXITCB.TXT")"
expect "a Ctrl-Break while ending: terminate's status" 7 "$(dos_file "$drive/EXITCBST.TXT")"
expect "a Ctrl-Break while ending: neither the key nor the BIOS's bit left behind" "key waiting: none
ctrl-break bit: clear" "$(dos_file "$drive/PENDCB.TXT")"

finish
