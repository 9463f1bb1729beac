#!/bin/bash
# memtap.com on QEMU's i440FX PC with a Pentium Pro signature: the program
# boots from the test floppy, reads the real (emulated) MTRRs, the BIOS's
# PCI services and the Natoma host bridge, and what it changes shows on the
# next status screen. The changes are held against the same commands on the
# simulated machine (the Linux memtap given as $1), the machine's identity
# against what the probe program reads by other means.
set -u
. "$(dirname "$0")/../emu/emu_lib.sh"

memtap=$1
emu_require nasm nasm
emu_require qemu-system-i386 qemu-system-x86
emu_require iconv libc-bin
com=$(emu_memtap_com "$memtap")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ------------------------------------------------------------ the harness
# The probe checks what the stand-in gives a program: country, the handle
# table entry, the command tail as written, the exit status, the screen
# dump, the keys, and that a vector left behind is noticed.
cat >"$work/harness.txt" <<'EOF'
# the harness itself
p 49 r 7 two  blanks
p 1 s SV
p 1 r K|ab~
p 1 r K
EOF
emu_build_floppy "$work/harness.img" "$com" "$work/harness.txt"
emu_run_qemu "$work/harness.img" "$work/harness.out" 30 || emu_die "QEMU did not run the harness floppy to its end"
h=$work/harness.out
expect_equal "harness: country 49" 49 "$(emu_probe "$h" 1 country)"
expect_equal "harness: redirected handle 1" 05 "$(emu_probe "$h" 1 psp19)"
expect_line "harness: the command tail as written" "$(emu_block "$h" 1)" \
    "probe: country=49 psp19=05 tail=[ 7 two  blanks]"
expect_run_ends "harness: exit status" "$h" 1 7
expect_equal "harness: console handle 1" 01 "$(emu_probe "$h" 2 psp19)"
expect_equal "harness: the screen dump" "PROBE" "$(emu_screen "$h" 2 | head -n 1)"
expect_line "harness: a vector left behind is reported" "$(emu_notes "$h" 2)" \
    "$(emu_notes "$h" 2 | grep '^@@ vector 60 changed: 0000:0000 -> 3000:')"
expect_equal "harness: keys handed out, then Enter" \
    "$(printf 'probe: key (waiting) %s\n' 0061 0062 1C0D)" "$(emu_block "$h" 3 | grep 'probe: key')"
expect_equal "harness: no keys waiting, reads get Enter" \
    "$(printf 'probe: key %s\n' 1C0D 1C0D 1C0D)" "$(emu_block "$h" 4 | grep 'probe: key')"
expect_line "harness: the list ran to its end" "$(cat "$h")" "@@ done"

# ----------------------------------------------------------------- memtap
list=$work/runs.txt
: >"$list"
n=0
add() { # add NAME LINE: NAME := the number of the run
    n=$((n + 1))
    printf '%s\n' "$2" >>"$list"
    printf -v "$1" %d "$n"
}

add r_probe "p 1 r"
add r_en "m 1 rs Z"
add r_de "m 49 r Z"
add r_screen "m 1 s Z"
add r_p "m 1 r P"
add r_probe_after_p "p 1 r"
# commands whose effect on the next status screen must be the simulated
# machine's; each one is followed by a status screen of its own run
CHANGES=(V E0000000,4M 3/D0000000,16M:UC 3/0,0 S1 R1 V:UC A0000,20000:WT 1/0,0)
for i in "${!CHANGES[@]}"; do
    add "r_cmd_$i" "m 1 r ${CHANGES[$i]}"
    add "r_after_$i" "m 1 r Z"
done
add r_moff "m 1 r Moff"
add r_moff_z "m 1 r Z"
add r_moff_probe "p 1 r"
add r_m "m 1 r M"
add r_m_z "m 1 r Z"
add r_frame "m 1 r FRAME"
add r_frame_z "m 1 r Z"

emu_build_floppy "$work/memtap.img" "$com" "$list"
emu_run_qemu "$work/memtap.img" "$work/memtap.out" 90 || emu_die "QEMU did not run memtap's list to its end"
out=$work/memtap.out

for ((r = 1; r <= n; r++)); do
    case $(sed -n "${r}p" "$list") in
        m*) expect_run_ok "memtap run $r ($(sed -n "${r}p" "$list"))" "$out" "$r" ;;
    esac
done

# What the probe read from the machine
rev=$((16#$(emu_probe "$out" "$r_probe" rev)))
bar0=$(emu_probe "$out" "$r_probe" bar0)
base=$(printf %08X $((16#$bar0 & 0xFFFFFFF0)))
size=$((16#$(emu_probe "$out" "$r_probe" size)))
deftype=$(emu_probe "$out" "$r_probe" "msr 02FF")
deflow=$((16#${deftype#*:}))
names=(UC WC ?? ?? WT WP WB)

# The status screen, English, redirected: everything through handle 1
en=$(emu_block "$out" "$r_en")
for line in \
    " PPro, Model:1, Step:9" \
    " Write-Combining           : supported" \
    " Fixed Range Registers     : 88" \
    " Variable Range Registers  : 8" \
    " Natoma Chipset (82C440FX), Rev:$rev" \
    "****** Natoma Configuration *********" \
    "** Framebuffer Startadr : $base" \
    " MTRRs                     : $( ((deflow >> 11 & 1)) && echo on || echo 'off ')" \
    " Default Memory Type       : ${names[deflow & 15]}"; do
    expect_line "status screen (English)" "$en" "$line"
done
expect_equal "redirected: the screen itself stays blank" "" "$(emu_screen "$out" "$r_en" | tr -d ' \n')"

de=$(emu_block "$out" "$r_de")
for line in \
    " PPro, Model:1, Step:9" \
    " Write-Combining           : unterstützt" \
    " Festliegende Bereiche     : 88" \
    " Variable Bereiche         : 8" \
    "****** Natoma Konfiguration *********" \
    "** Framebuffer Startadr : $base"; do
    expect_line "status screen (German, country 49)" "$de" "$line"
done

# On the console: written into video memory, nothing through handle 1
screen=$(emu_screen "$out" "$r_screen")
expect_equal "console: no text through INT 21h/40h" "" "$(emu_block "$out" "$r_screen")"
expect_equal "console: row 1, the banner" "Pentium Pro Chipset / Memory Type Range Register" \
    "$(sed -n 1p <<<"$screen")"
expect_equal "console: row 3, column 40, the processor" " PPro, Model:1, Step:9" \
    "$(sed -n 3p <<<"$screen" | cut -c40-)"
expect_equal "console: row 3, the chipset" " Natoma Chipset (82C440FX), Rev:$rev" \
    "$(sed -n 3p <<<"$screen" | cut -c1-39 | sed 's/ *$//')"
expect_equal "console: row 12, column 40, the frame buffer" "** Framebuffer Startadr : $base" \
    "$(sed -n 12p <<<"$screen" | cut -c40-)"
expect_equal "console: row 13, the fixed-range map" \
    "********** Memory attributes in the range 00000..FFFFF ********" "$(sed -n 13p <<<"$screen")"
expect_equal "console: row 20, the variable ranges" "********** Variable memory attributes *******" \
    "$(sed -n 20p <<<"$screen")"

# P sizes the frame buffer and puts its address back
expect_line "P: the frame buffer's size" "$(emu_block "$out" "$r_p")" \
    "** Framebuffer Startadr : $base,$((size >> 20))MB"
expect_equal "P: base address register 0 afterwards" "$bar0" "$(emu_probe "$out" "$r_probe_after_p" bar0)"

# Each change against the simulated machine's: the lines that go and come
state=$work/sim.json
before_sim=$("$memtap" --state="$state" --reset Z)
before_emu=$(emu_block "$out" "$r_en")
for i in "${!CHANGES[@]}"; do
    cmd=${CHANGES[$i]}
    "$memtap" --state="$state" "$cmd" >/dev/null
    sim_status=$?
    after_sim=$("$memtap" --state="$state" Z)
    cmd_run=r_cmd_$i after_run=r_after_$i
    after_emu=$(emu_block "$out" "${!after_run}")
    expect_equal "$cmd: exit status as on the simulated machine" "$sim_status" "$(emu_status "$out" "${!cmd_run}")"
    expect_equal "$cmd: the next status screen changes as on the simulated machine" \
        "$(changes "$before_sim" "$after_sim")" "$(changes "$before_emu" "$after_emu")"
    [ -n "$(changes "$before_emu" "$after_emu")" ] && emu_pass || emu_fail "$cmd: changed nothing on QEMU"
    before_sim=$after_sim before_emu=$after_emu
done

# Moff writes 4 to MSR 1E0h. QEMU's processor does not keep that register
# (it reads 0 whatever was written), so the status screen must show what
# the probe reads there, not what was written.
fast=$((16#$(emu_probe "$out" "$r_moff_probe" "msr 01E0" | cut -d: -f2)))
expect_line "Moff: the fast-strings line shows MSR 1E0h as read" "$(emu_block "$out" "$r_moff_z")" \
    " (M) Fast String Moves     : $( ((fast >> 2 & 1)) && echo off || echo on)"
expect_line "M: fast string moves on" "$(emu_block "$out" "$r_m_z")" " (M) Fast String Moves     : on"

# FRAME without a size probes it and gives the buffer to variable range 1
expect_line "FRAME: the frame buffer in variable range 1" "$(emu_block "$out" "$r_frame_z")" \
    "$(printf '1:%s..%08X: WC%5d MB .. %5d MB' "$base" $((16#$base + size - 1)) \
        $((16#$base >> 20)) $(((16#$base + size) >> 20)))"

emu_finish
