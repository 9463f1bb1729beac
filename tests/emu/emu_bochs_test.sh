#!/bin/bash
# memtap.com on Bochs: a second, independent model of an i440FX PC with a
# family-6 Intel processor (p2_klamath), whose WRMSR raises #GP for an
# invalid memory type or a register that is not there, and whose RDMSR
# does the same for an unknown register (ignore_bad_msrs=0). The same
# reads as on QEMU, and the protection-fault paths taken for real: the
# program ends with error 3 (error 2 for a read) and gives vector 0Dh back,
# the runs after it still work, and so does the next boot of the floppy.
set -u
. "$(dirname "$0")/emu_lib.sh"

emu_begin "$1" bochs bochs xvfb-run xvfb
compgen -G "/usr/lib/*/bochs/plugins/libbx_x_gui.so*" >/dev/null || emu_die "Bochs's X display is missing (Debian package bochs-x)"
[ -f /usr/share/bochs/BIOS-bochs-latest ] || emu_die "the Bochs BIOS is missing (Debian package bochsbios)"
[ -f /usr/share/bochs/VGABIOS-lgpl-latest ] || emu_die "the VGA BIOS is missing (Debian package vgabios)"

# p2_klamath has no MSR 1E0h, the Pentium Pro's fast-strings register:
# Bochs is given one (read and write, reset value 0) for the main boots.
# Format: index, type (0: read and write), reset value, reserved bits and
# ignored bits, each as high and low half.
printf '1e0 0 00000000 00000000 00000000 00000000 00000000 00000000\n' >"$work/msrs.def"
with_1e0="cpu: msrs=\"$work/msrs.def\""

PROCESSOR=" PPro, Model:3, Step:4"      # p2_klamath's signature 0634h
FAULTS_EN="Oh dear, Protection Fault"
FAULTS_DE="Oh Schreck, Schutzverletzung"

emu_list "$work/runs.txt"
emu_add_status_runs
emu_add_list_runs
# from the tenth on they end in a protection fault: type 2 in the VGA
# window's register, by V and by a fixed-range region, and in a variable
# range; variable range 8, which is not there
CHANGES=(V E0000000,4M 3/D0000000,16M:UC 3/0,0 S1 R1 Moff M V:UC
    V:?? A0000,20000:?? 2/E0000000,4M:?? 8/E0000000,4M 1/E0000000,4M:??)
emu_add_changes "${CHANGES[@]}"
FAULT_RUNS=()
for i in "${!CHANGES[@]}"; do
    [ "$i" -ge 9 ] && FAULT_RUNS+=("${EMU_CHANGE_RUNS[$i]}")
done
emu_add r_fault_de "m 49 r V:??"
FAULT_RUNS+=("$r_fault_de")
EMU_CHECKED_ELSEWHERE="${FAULT_RUNS[*]}"
emu_add r_probe_end "p 1 r"
emu_add r_frame "m 1 r FRAME"
emu_add r_frame_z "m 1 r Z"
emu_add_w_runs
# refused before any register is written
emu_add_overlap_refusals

emu_build_floppy "$work/memtap.img" "$com" "$EMU_LIST"
emu_run_bochs "$work/memtap.img" "$work/boot1.out" 60 "$with_1e0" || emu_die "Bochs did not run memtap's list to its end"
out=$work/boot1.out

expect_memtap_runs_ok "$out"
expect_status_screens "$out" "$r_probe" "$r_en" "$r_de" "$r_screen" "$PROCESSOR"
expect_frame_buffer "$out" "$r_probe" "$r_p" "$r_probe_after_p" "$r_frame_z"
expect_device_list "$out" "$r_probe" "$r_list" "$r_list_sized"
expect_changes_as_simulated "$memtap" "$out" "$r_en"
expect_refusals "$out"
# W: Bochs's VGA decodes its frame buffer only in a VBE mode with the
# linear frame buffer on, so in the text mode W meets no memory there and
# says so. Bochs checks segment limits in real mode: after W the probe's
# reads at offset 10000h through ES and FS fault again.
expect_w_runs "$out" skipped 1

# The faults: error 3, the message in the run's language, every vector
# (0Dh too) as it was before the run
for r in "${FAULT_RUNS[@]}"; do
    expect_run_ends "protection fault, run $r" "$out" "$r" 3
done
for r in "${FAULT_RUNS[@]:0:${#FAULT_RUNS[@]}-1}"; do
    expect_line "protection fault message, run $r" "$(emu_block "$out" "$r")" "$FAULTS_EN"
done
expect_line "protection fault message in German" "$(emu_block "$out" "$r_fault_de")" "$FAULTS_DE"
# A faulting write leaves its register as it was: MTRRfix16K_A0000 holds
# V:UC's zeros, range 2 stays off, and range 1, whose base write faulted,
# keeps E0000000,4M as WC.
for expected in 0259=00000000:00000000 0204=00000000:00000000 0205=00000000:00000000 \
    0202=00000000:E0000001 0203=0000000F:FFC00800; do
    msr=${expected%=*}
    expect_equal "MSR $msr after the faults" "${expected#*=}" "$(emu_probe "$out" "$r_probe_end" "msr $msr")"
done
expect_equal "MSR 1E0h after M" "00000000:00000000" "$(emu_probe "$out" "$r_probe_end" "msr 01E0")"
# CR0 after the faults: the caches (CD) as the simulated machine leaves
# them after the same fault, all other bits as before
sim_cr0=$("$memtap" --state="$work/cr0.json" --reset --trace "V:??" 2>&1 >/dev/null |
    sed -n 's/^trace: cr0 := \([0-9A-F]*\).*/\1/p' | tail -n 1)
cr0_before=$((16#$(emu_fact "$out" "$r_probe" cr0)))
expect_equal "CR0 after the faults" \
    "$(printf %08X $(((cr0_before & ~0x40000000) | (16#${sim_cr0:-0} & 0x40000000))))" \
    "$(emu_fact "$out" "$r_probe_end" cr0)"

# The next boot of the same floppy runs the same list to the same end
emu_run_bochs "$work/memtap.img" "$work/boot2.out" 60 "$with_1e0" || check_fail "the second boot of the floppy did not finish"
expect_equal "the second boot of the same floppy" "$(cat "$out")" "$(cat "$work/boot2.out")"

# Without MSR 1E0h the status screen's read of it faults: the line says
# fast string moves are not available, the vector is given back, and the
# screen and a command that does not read it still work.
emu_list "$work/runs_no1e0.txt"
emu_add r_read_en "m 1 r Z"
emu_add r_read_de "m 49 r Z"
emu_add r_v "m 1 r V"
emu_add r_v_probe "p 1 r"
emu_build_floppy "$work/no1e0.img" "$com" "$EMU_LIST"
emu_run_bochs "$work/no1e0.img" "$work/no1e0.out" 40 || emu_die "Bochs did not run the list without MSR 1E0h to its end"
out=$work/no1e0.out
expect_run_ok "read fault" "$out" "$r_read_en"
expect_line "fast strings not available" "$(emu_block "$out" "$r_read_en")" \
    " (M) Fast String Moves : not available"
expect_run_ok "read fault, German" "$out" "$r_read_de"
expect_line "fast strings not available, German" "$(emu_block "$out" "$r_read_de")" \
    " (M) Fast String Moves : nicht verfügbar"
expect_run_ok "V after a read fault" "$out" "$r_v"
expect_equal "V after a read fault: MTRRfix16K_A0000 all WC" "01010101:01010101" \
    "$(emu_probe "$out" "$r_v_probe" "msr 0259")"
expect_equal "MSR 1E0h is not there" "faults" "$(emu_probe "$out" "$r_v_probe" "msr 01E0")"

# memtap.sys, loaded as DOS loads it from CONFIG.SYS: the same runs as on
# QEMU, and a write fault inside the driver: error 3 on the screen, an
# error status, every vector back, the register as it was
emu_memtap_sys "$com" >/dev/null
emu_list "$work/driver.txt"
emu_add_driver_runs
emu_add_v86_runs
emu_add r_dfault_before "p 1 r"
emu_add r_dfault "d 1 s $EMU_DEVICE V:??"
emu_add r_dfault_probe "p 1 r"
emu_build_floppy "$work/driver.img" "$com" "$EMU_LIST"
emu_run_bochs "$work/driver.img" "$work/driver.out" 60 "$with_1e0" || emu_die "Bochs did not run the driver's list to its end"
out=$work/driver.out
expect_driver_runs "$memtap" "$out"
expect_v86_runs "$out"
expect_driver_ends "memtap.sys V:??" "$out" "$r_dfault" 810C
expect_line "memtap.sys V:??: the protection fault message" "$(emu_screen "$out" "$r_dfault")" "$FAULTS_EN"
expect_equal "memtap.sys V:??: MTRRfix16K_A0000 as before" "$(emu_probe "$out" "$r_dfault_before" "msr 0259")" \
    "$(emu_probe "$out" "$r_dfault_probe" "msr 0259")"

check_finish
