#!/bin/bash
# FRAME, P and the frame-buffer line on QEMU's display adapters: memtap.com
# (and memtap.sys, for FRAME) must take the base address register that holds the frame buffer, not a
# register window or I/O ports beside it. Each adapter boots the test floppy
# once. The register expected is worked out from the probe program's own
# reading of the configuration space (configuration mechanism #1, every
# register sized with all ones) and from the VBE BIOS as the probe asks it;
# both must name the register this test knows the adapter to have.
set -u
. "$(dirname "$0")/emu_lib.sh"

emu_begin "$1" qemu-system-i386 qemu-system-x86

# name, the frame buffer's register, QEMU's options
ADAPTERS=(
    "vga 0"                                     # the default VGA: frame buffer in register 0
    "vmware-svga 1 -vga none -device vmware-svga" # I/O ports in 0, frame buffer in 1, FIFO in 2
    "cirrus-vga 0 -vga none -device cirrus-vga" # prefetchable 0, a register window in 1
    "ati-vga 0 -vga none -device ati-vga"       # prefetchable 0, I/O ports in 1, registers in 2
    "qxl-vga 0 -vga none -device qxl-vga"       # nothing prefetchable: register 0
)

emu_list "$work/runs.txt"
emu_add r_probe "p 1 r"
emu_add r_z "m 1 r Z"
emu_add r_screen "m 1 s Z"
emu_add r_p "m 1 r P"
emu_add r_probe_after_p "p 1 r"
emu_add r_frame "m 1 r FRAME"
emu_add r_frame_z "m 1 r Z"
emu_add r_probe_after_frame "p 1 r"
emu_add r_off "m 1 r 1/0,0"
emu_add r_dframe "d 1 s $EMU_DEVICE FRAME"
emu_add r_dframe_z "m 1 r Z"
emu_add r_probe_after_dframe "p 1 r"
emu_build_floppy "$work/frame.img" "$com" "$EMU_LIST"

# The adapters boot side by side, each from a copy of the floppy.
pids=()
for i in "${!ADAPTERS[@]}"; do
    read -r -a words <<<"${ADAPTERS[$i]}"
    cp "$work/frame.img" "$work/$i.img"
    emu_run_qemu "$work/$i.img" "$work/$i.out" 90 "${words[@]:2}" 2>"$work/$i.err" &
    pids+=($!)
done

# probe_field OUT RUN FIELD: a hexadecimal field of the probe's report, as a
# number
probe_number() {
    echo $((16#$(emu_fact "$1" "$2" "$3")))
}

# frame_register OUT RUN [vbe]: the register the rule takes (the first
# prefetchable memory register mapped below 4 GB, else register 0 if it is
# a memory register), or with "vbe" the one whose address the VBE BIOS gave;
# "none" when there is none
frame_register() {
    local out=$1 run=$2 how=${3:-rule} n value high lfb
    local -a bars usable
    for n in 0 1 2 3 4 5; do
        bars[n]=$(probe_number "$out" "$run" "bar$n")
        usable[n]=0
    done
    for ((n = 0; n < 6; n++)); do
        value=${bars[n]}
        ((value & 1)) && continue
        if (((value >> 1 & 3) == 2)); then
            high=${bars[n + 1]:-1}
            ((n < 5 && high == 0)) && usable[n]=1
            ((n++))
        else
            usable[n]=1
        fi
    done
    if [ "$how" = vbe ]; then
        lfb=$(emu_probe "$out" "$run" lfb)
        if [ -n "$lfb" ] && [ "$lfb" != none ]; then
            for n in 0 1 2 3 4 5; do
                if ((usable[n] && (bars[n] & 0xFFFFFFF0) == 16#$lfb)); then
                    echo "$n"
                    return
                fi
            done
        fi
        echo none
        return
    fi
    for n in 0 1 2 3 4 5; do
        if ((usable[n] && (bars[n] & 8) && (bars[n] & 0xFFFFFFF0) != 0)); then
            echo "$n"
            return
        fi
    done
    ((usable[0])) && echo 0 || echo none
}

all_bars() {
    local n
    for n in 0 1 2 3 4 5; do
        printf '%s ' "$(emu_probe "$1" "$2" "bar$n")"
    done
}

for i in "${!ADAPTERS[@]}"; do
    read -r -a words <<<"${ADAPTERS[$i]}"
    name=${words[0]} register=${words[1]} out=$work/$i.out
    if ! wait "${pids[$i]}"; then
        cat "$work/$i.err" >&2
        check_fail "$name: QEMU did not run the list to its end"
        continue
    fi
    for r in "$r_z" "$r_screen" "$r_p" "$r_frame" "$r_frame_z" "$r_off" "$r_dframe_z"; do
        expect_run_ok "$name: memtap run $r ($(sed -n "${r}p" "$EMU_LIST"))" "$out" "$r"
    done
    expect_equal "$name: the probe's reading gives register $register" "$register" \
        "$(frame_register "$out" "$r_probe")"
    expect_equal "$name: the VBE BIOS names register $register" "$register" \
        "$(frame_register "$out" "$r_probe" vbe)"

    value=$(probe_number "$out" "$r_probe" "bar$register")
    mask=$(probe_number "$out" "$r_probe" "mask$register")
    base=$(printf %08X $((value & 0xFFFFFFF0)))
    size=$(((~(mask & 0xFFFFFFF0) + 1) & 0xFFFFFFFF))
    range_line=$(frame_range_line $((16#$base)) "$size" "$out" "$r_probe")
    expect_line "$name: the frame-buffer line" "$(emu_block "$out" "$r_z")" \
        "** Framebuffer Startadr : $base"
    expect_equal "$name: row 12, column 40, on the console" "** Framebuffer Startadr : $base" \
        "$(emu_screen "$out" "$r_screen" | sed -n 12p | cut -c40- | sed 's/ *$//')"
    expect_line "$name: P sizes the register as the probe does" "$(emu_block "$out" "$r_p")" \
        "** Framebuffer Startadr : $base,$((size >> 20))MB"
    expect_line "$name: FRAME gives the frame buffer to variable range 1" \
        "$(emu_block "$out" "$r_frame_z")" \
        "$range_line"
    expect_driver_ends "$name: memtap.sys FRAME" "$out" "$r_dframe" 0100
    expect_line "$name: memtap.sys FRAME gives the same range" \
        "$(emu_block "$out" "$r_dframe_z")" \
        "$range_line"
    before=$(all_bars "$out" "$r_probe")
    expect_equal "$name: P leaves every base address register as found" "$before" \
        "$(all_bars "$out" "$r_probe_after_p")"
    expect_equal "$name: FRAME leaves every base address register as found" "$before" \
        "$(all_bars "$out" "$r_probe_after_frame")"
    expect_equal "$name: memtap.sys FRAME leaves every base address register as found" "$before" \
        "$(all_bars "$out" "$r_probe_after_dframe")"
done

check_finish
