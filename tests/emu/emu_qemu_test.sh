#!/bin/bash
# memtap.com on QEMU's i440FX PC with a Pentium Pro signature: the program
# boots from the test floppy, reads the real (emulated) MTRRs, the BIOS's
# PCI services and the Natoma host bridge, and what it changes shows on the
# next status screen. The changes are held against the same commands on the
# simulated machine (the Linux memtap given as $1), the machine's identity
# against what the probe program reads by other means.
set -u
. "$(dirname "$0")/emu_lib.sh"

emu_begin "$1" qemu-system-i386 qemu-system-x86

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
expect_match "harness: a vector left behind is reported" "$(emu_notes "$h" 2)" \
    '^@@ vector 60 changed: 0000:0000 -> 3000:[0-9A-F]{4}$'
expect_equal "harness: keys handed out, then Enter" \
    "$(printf 'probe: key (waiting) %s\n' 0061 0062 1C0D)" "$(emu_block "$h" 3 | grep 'probe: key')"
expect_equal "harness: no keys waiting, reads get Enter" \
    "$(printf 'probe: key %s\n' 1C0D 1C0D 1C0D)" "$(emu_block "$h" 4 | grep 'probe: key')"
expect_line "harness: the list ran to its end" "$(cat "$h")" "@@ done"

# ----------------------------------------------------------------- memtap
emu_list "$work/runs.txt"
emu_add_status_runs
emu_add_list_runs
emu_add_changes V E0000000,4M 3/D0000000,16M:UC 3/0,0 3/80000000,-1K:UC 3/0,0 S1 R1 V:UC A0000,20000:WT 1/0,0
emu_add r_moff "m 1 r Moff"
emu_add r_moff_z "m 1 r Z"
emu_add r_moff_probe "p 1 r"
emu_add r_m "m 1 r M"
emu_add r_m_z "m 1 r Z"
emu_add r_frame "m 1 r FRAME"
emu_add r_frame_z "m 1 r Z"
# T and its range as two parameters, after FRAME: the PCI hole part by part
emu_add r_frame_t "m 1 r T 80000000,2G"
# W, after FRAME: range 1 is the frame buffer from its start
emu_add_w_runs
# W's block with bit 20 set (range 1 a megabyte into the frame buffer, P
# for its size): written with the A20 gate open, refused with it closed,
# the gate left as found
emu_add r "m 1 r 1/FD100000,1M:UC"
emu_add r_wbit20 "m 1 r P W"
emu_add r "p 1 r GC"
emu_add r_wclosed "m 1 r P W"
emu_add r_wclosed_de "m 49 r P W"
emu_add r_wclosed_probe "p 1 r C"
emu_add r_wopened_probe "p 1 r OC"
emu_add r "m 1 r FRAME"
# output that does not depend on the machine: the help page, errors of the
# command syntax, quitting; the whole text and the status as simulated
SAME=("H" "/?" "L H" "1/" "," "V:XX" "L V:XX" "V:" "Q:XX" "Q:WC" "2147483648K" "?x" "Q V"
    "5G,1G" "E0000000,4G" "0,-3G" "E0000000,4194304K")
SAME_RUNS=()
for cmd in "${SAME[@]}"; do
    emu_add r "m 1 r $cmd"
    SAME_RUNS+=("$r")
done
# Ctrl-Break (0000h, and the BIOS's bit 7 of 0040:0071h) typed in
# interactive use, and typed while the program ends: the stand-in notes a key or the bit left
# for DOS
emu_add r_break_prompt "m 1 s |!"
emu_add r_break_ending "m 1 r Q|!"
EMU_CHECKED_ELSEWHERE="${SAME_RUNS[*]} $r_break_prompt"
# refused before any register is written
emu_add_overlap_refusals
# interactive: the status screen, the prompt, a line typed through INT 16h,
# the next pass's status screen, then an empty line ends the program
emu_add r_typed_en "m 1 s |V:WT~"
emu_add r_typed_de "m 49 s |v:uc~"

emu_build_floppy "$work/memtap.img" "$com" "$EMU_LIST"
emu_run_qemu "$work/memtap.img" "$work/memtap.out" 90 || emu_die "QEMU did not run memtap's list to its end"
out=$work/memtap.out

expect_memtap_runs_ok "$out"
expect_status_screens "$out" "$r_probe" "$r_en" "$r_de" "$r_screen" " PPro, Model:1, Step:9"
expect_equal "the probe sees GenuineIntel" GenuineIntel "$(emu_probe "$out" "$r_probe" vendor)"
expect_frame_buffer "$out" "$r_probe" "$r_p" "$r_probe_after_p" "$r_frame_z"
# T after FRAME: the firmware's UC range 0 (80000000..FFFFFFFF) covers
# the write-combining range 1, and T names it as the cover
frame_base=$((16#$(emu_fact "$out" "$r_probe" bar0) & 0xFFFFFFF0))
frame_size=$((16#$(emu_fact "$out" "$r_probe" size)))
expect_run_ok "T after FRAME" "$out" "$r_frame_t"
expect_line "T after FRAME: range 0 covers range 1" "$(emu_block "$out" "$r_frame_t")" \
    "$(printf '%08X..%08X: UC  variables 0 (UC) and 1 (WC)' "$frame_base" $((frame_base + frame_size - 1)))"
expect_line "T after FRAME: the rest of the hole is range 0's" "$(emu_block "$out" "$r_frame_t")" \
    "$(printf '80000000..%08X: UC  variable 0' $((frame_base - 1)))"
# QEMU (TCG) checks no segment limits in real mode: a read at offset
# 10000h passes whatever the limit is, so only Bochs can show them 64 KB
expect_w_runs "$out" figures 0
expect_match "W with bit 20 set, the gate open: written" "$(emu_block "$out" "$r_wbit20")" \
    '^Frame buffer  FD140000 UC  MOV +[0-9]+\.[0-9] MB/s$'
expect_line "W with bit 20 set, the gate closed: refused" "$(emu_block "$out" "$r_wclosed")" \
    "Frame buffer  FD140000: A20 off"
expect_line "W with bit 20 set, the gate closed: refused (German)" "$(emu_block "$out" "$r_wclosed_de")" \
    "Framebuffer   FD140000: A20 aus"
expect_match "W with the gate closed: the gate still closed afterwards" \
    "$(emu_block "$out" "$r_wclosed_probe")" '^probe: sums .* a20=off$'
expect_match "W with the gate closed: the probe opened it again" \
    "$(emu_block "$out" "$r_wopened_probe")" '^probe: sums .* a20=on$'
expect_device_list "$out" "$r_probe" "$r_list" "$r_list_sized"
expect_changes_as_simulated "$memtap" "$out" "$r_en"
expect_refusals "$out"

# Every write sequence sets CR0.CD and puts CR0 back as found: the caches
# are as they were before the commands
expect_equal "CR0 after the write sequences" "$(emu_fact "$out" "$r_probe" cr0)" \
    "$(emu_fact "$out" "$r_moff_probe" cr0)"

# Moff writes 4 to MSR 1E0h. QEMU's processor does not keep that register
# (it reads 0 whatever was written), so here the status screen must show
# what the probe reads there; Bochs, given the register, shows the change.
fast=$((16#$(emu_fact "$out" "$r_moff_probe" "msr 01E0" | cut -d: -f2)))
expect_line "Moff: the fast-strings line shows MSR 1E0h as read" "$(emu_block "$out" "$r_moff_z")" \
    " (M) Fast String Moves     : $( ((fast >> 2 & 1)) && echo off || echo on)"
expect_line "M: fast string moves on" "$(emu_block "$out" "$r_m_z")" " (M) Fast String Moves     : on"

for i in "${!SAME[@]}"; do
    cmd=${SAME[$i]}
    # shellcheck disable=SC2086 # the words of cmd are its parameters
    sim=$("$memtap" --state="$work/same.json" --reset $cmd </dev/null)
    sim_status=$?
    expect_equal "$cmd: the text as on the simulated machine" "$sim" "$(emu_block "$out" "${SAME_RUNS[$i]}")"
    expect_run_ends "$cmd: the status as on the simulated machine" "$out" "${SAME_RUNS[$i]}" "$sim_status"
done

# (the key is in the buffer from the start: the first output notices it)
expect_run_ends "Ctrl-Break typed: status 255, nothing left for DOS" "$out" "$r_break_prompt" 255
expect_equal "Ctrl-Break typed: ^C" "^C" "$(emu_screen "$out" "$r_break_prompt" | head -n 1)"
# expect_memtap_runs_ok covers r_break_ending: status 0, no key, the bit clear

screen=$(emu_screen "$out" "$r_typed_en")
expect_run_ok "typed V:WT" "$out" "$r_typed_en"
expect_line "typed V:WT: the prompt" "$screen" "Input   V[:xx] for VGA Area or [n]/base,size[:xx], h)elp, q)uit:"
expect_equal "typed V:WT: the next status screen" "000A0000..000BFFFF: WT" "$(sed -n 16p <<<"$screen" | cut -c1-22)"
expect_equal "typed V:WT: the cursor below the prompt" "$(( $(grep -n 'q)uit:' <<<"$screen" | cut -d: -f1) + 1 )),1" \
    "$(emu_cursor "$out" "$r_typed_en")"
screen=$(emu_screen "$out" "$r_typed_de")
expect_run_ok "typed v:uc" "$out" "$r_typed_de"
expect_line "typed v:uc: the German prompt" "$screen" \
    "Eingabe V[:xx] für VGA-Bereich oder [n/]base,size[:xx], H)ilfe, Q)uit:"
expect_equal "typed v:uc: the next status screen" "000A0000..000BFFFF: UC" "$(sed -n 16p <<<"$screen" | cut -c1-22)"

# ------------------------------------------------------------- memtap.sys
# The driver loaded as DOS loads it from CONFIG.SYS, in a boot of its own.
emu_memtap_sys "$com" >/dev/null
emu_list "$work/driver.txt"
emu_add_driver_runs
emu_add_v86_runs
emu_build_floppy "$work/driver.img" "$com" "$EMU_LIST"
emu_run_qemu "$work/driver.img" "$work/driver.out" 90 || emu_die "QEMU did not run the driver's list to its end"
expect_driver_runs "$memtap" "$work/driver.out"
expect_v86_runs "$work/driver.out"

# A Pentium Pro of stepping 7: the errata refusals, and a range clear of them
emu_list "$work/runs_sa1.txt"
emu_add r_sa1_screen "m 1 r Z"
emu_refusals_begin
emu_add_refused 11 "Pentium Pro up to stepping 7: a variable range must start on a 4 MB boundary" \
    "m 1 r E0200000,2M"
emu_add_refused 12 "Pentium Pro up to stepping 7: no WC or WB at 70000000..7003FFFF (hangs)" \
    "m 1 r 2/70000000,4M:WB"
emu_add_refused 12 "Pentium Pro bis Stepping 7: kein WC/WB bei 70000000..7003FFFF (hängt)" \
    "m 49 r 2/70000000,4M:WB"
emu_refusals_end
emu_add r_sa1_clear "m 1 r 2/70400000,4M"
emu_add r_sa1_probe "p 1 r"
emu_build_floppy "$work/sa1.img" "$com" "$EMU_LIST"
EMU_QEMU_CPU=pentium2,model=1,stepping=7 emu_run_qemu "$work/sa1.img" "$work/sa1.out" 40 ||
    emu_die "QEMU did not run the stepping-7 list to its end"
out=$work/sa1.out
expect_line "stepping 7: the processor line" "$(emu_block "$out" "$r_sa1_screen")" " PPro, Model:1, Step:7"
expect_refusals "$out"
expect_run_ok "stepping 7: a range clear of the errata" "$out" "$r_sa1_clear"
expect_equal "stepping 7: that range in variable range 2" "00000000:70400001" \
    "$(emu_probe "$out" "$r_sa1_probe" "msr 0204")"

check_finish
