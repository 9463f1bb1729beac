# Shell functions of the emulator tests: build the boot floppy, run QEMU or
# Bochs on it within a time limit, and take the debug-port output apart.
# Sourced by tests/emu/emu_*_test.sh and usable by hand (docs/emulators.md).

EMU_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$EMU_DIR/../support/checks.sh"

emu_die() {
    echo "FAIL: $*" >&2
    exit 1
}

# emu_require COMMAND PACKAGE: a missing tool fails the test, it never skips
emu_require() {
    command -v "$1" >/dev/null 2>&1 || emu_die "$1 is missing (Debian package $2)"
}

# emu_begin MEMTAP [COMMAND PACKAGE]...: what every emulator test starts
# with. nasm, iconv and the given commands must be there; it sets memtap (the
# Linux binary), com (memtap.com beside it) and work (a scratch folder,
# removed at the end).
emu_begin() {
    memtap=$1
    shift
    emu_require nasm nasm
    emu_require iconv libc-bin
    while [ $# -ge 2 ]; do
        emu_require "$1" "$2"
        shift 2
    done
    com=$(emu_memtap_com "$memtap") || exit 1
    work_folder
}

# memtap.com lies beside the Linux memtap binary of the same build.
emu_memtap_com() {
    local com
    com="$(dirname "$1")/memtap.com"
    [ -f "$com" ] || emu_die "no memtap.com beside $1: the DOS program was not built (are g++ -m16, ld and objcopy there?)"
    echo "$com"
}

# memtap.sys lies beside memtap.com; the floppy takes it from there.
emu_memtap_sys() {
    local sys=${1%.com}.sys
    [ -f "$sys" ] || emu_die "no memtap.sys beside $1: the DOS driver was not built"
    echo "$sys"
}

# emu_build_floppy IMAGE PROGRAM LIST
emu_build_floppy() {
    "$EMU_DIR/build_floppy.sh" "$1" "$2" "$3" "$(dirname "$1")" || emu_die "the floppy $1 could not be built"
}

# emu_run_qemu IMAGE OUT [SECONDS [QEMU OPTIONS...]]: boots IMAGE; the debug
# port goes to OUT. Options after the time limit are added to QEMU's (such
# as another display adapter: -vga none -device vmware-svga). The processor
# is EMU_QEMU_CPU, by default a Pentium Pro of stepping 9.
# QEMU ends through isa-debug-exit; the stand-in writes 10h there, which
# QEMU turns into exit status 33.
emu_run_qemu() {
    local image=$1 out=$2 seconds=${3:-60} cpu=${EMU_QEMU_CPU:-pentium2,model=1,stepping=9} status=0
    shift $(($# < 3 ? $# : 3))
    : >"$out"
    timeout -k 5 "$seconds" qemu-system-i386 -M pc -cpu "$cpu" -accel tcg \
        -display none -m 32 -no-reboot -nic none -monitor none -serial none -parallel none \
        -drive "file=$image,if=floppy,format=raw,readonly=on" -boot a \
        -debugcon "file:$out" -device isa-debug-exit,iobase=0xf4,iosize=0x04 "$@" \
        >"$out.log" 2>&1 || status=$?
    if [ "$status" -ne 33 ]; then
        echo "QEMU ended with status $status (124: the time limit of ${seconds}s)" >&2
        cat "$out.log" >&2
        return 1
    fi
}

# emu_run_bochs IMAGE OUT [SECONDS] [EXTRA CONFIGURATION LINES]
# Bochs 2.7 of Debian: the X display under Xvfb, its debugger told to
# continue by an -rc file, the debug port on its standard output, and the
# end through the shutdown port. ignore_bad_msrs=0: an unknown MSR raises
# #GP as on the processor.
emu_run_bochs() {
    local image=$1 out=$2 seconds=${3:-60} extra=${4:-}
    local dir
    dir=$(dirname "$out")
    cat >"$out.bochsrc" <<EOF
megs: 32
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
vga: extension=vbe
pci: enabled=1, chipset=i440fx, slot1=pcivga
cpu: model=p2_klamath, count=1, ignore_bad_msrs=0, reset_on_triple_fault=0
floppya: 1_44="$image", status=inserted
boot: floppy
port_e9_hack: enabled=1
display_library: x
clock: sync=none
mouse: enabled=0
log: $out.bochslog
panic: action=fatal
error: action=report
info: action=report
debug: action=ignore
$extra
EOF
    printf 'c\n' >"$out.rc"
    # Bochs locks its disk images; -unlock clears a lock left by a killed run.
    # xvfb-run -a looks for a free display from -n on; a random start keeps
    # tests that start at the same moment apart.
    (cd "$dir" && timeout -k 10 "$((seconds + 20))" \
        xvfb-run -a -n $((100 + RANDOM % 800)) \
        timeout -k 5 "$seconds" bochs -q -unlock -f "$out.bochsrc" -rc "$out.rc") \
        >"$out.raw" 2>"$out.log" || true
    # the debug port's text follows Bochs's own banner lines
    sed -n '/^@@ /,$p' "$out.raw" >"$out"
    if ! grep -q '^@@ done' "$out"; then
        echo "Bochs did not finish the list (time limit ${seconds}s); the last run begun:" >&2
        grep '^@@ run ' "$out" | tail -n 1 >&2
        echo "Bochs's first errors and its last lines:" >&2
        grep -E '^[0-9]+[ep]\[' "$out.bochslog" 2>/dev/null | awk '!seen[substr($0, 13)]++' | head -n 8 >&2
        tail -n 5 "$out.bochslog" >&2 2>/dev/null
        tail -n 5 "$out.log" >&2
        return 1
    fi
}

# emu_block OUT N: what run N wrote, CR LF as LF, code page 437 as UTF-8
emu_block() {
    awk -v n="$2" '
        $0 ~ "^@@ run " n ":" { inside = 1; next }
        inside && /^@@ / { exit }
        inside { print }' "$1" | tr -d '\r' | iconv -f CP437 -t UTF-8
}

# emu_exit OUT N: "status=SS via HOW" of run N
emu_exit() {
    sed -n "s/^@@ exit $2: //p" "$1"
}

# emu_status OUT N: the exit status of run N, in decimal
emu_status() {
    local s
    s=$(emu_exit "$1" "$2" | sed -n 's/^status=\([0-9A-F]*\) .*/\1/p')
    [ -n "$s" ] && echo $((16#$s))
}

# emu_notes OUT N: the stand-in's own lines about run N (vectors, refusals)
emu_notes() {
    awk -v n="$2" '
        $0 ~ "^@@ run " n ":" { inside = 1; next }
        inside && /^@@ exit / { exit }
        inside && /^@@ / { print }' "$1"
}

# emu_screen OUT N: the text screen after run N, 25 lines
emu_screen() {
    awk -v n="$2" '
        $0 == "@@ screen " n { inside = 1; next }
        inside && /^@@ end/ { exit }
        inside { print }' "$1" | iconv -f CP437 -t UTF-8
}

# emu_cursor OUT N: "ROW,COL" after run N
emu_cursor() {
    awk -v n="$2" '
        $0 ~ "^@@ exit " n ":" { inside = 1; next }
        inside && /^@@ cursor / { print $3; exit }
        inside && /^@@ run / { exit }' "$1"
}

# emu_probe OUT N FIELD: a value that the probe of run N reported, e.g.
# "rev", "bar0", "size", "reg53", "country", "psp19", "msr 02FF"
emu_probe() {
    local block
    block=$(emu_block "$1" "$2")
    case $3 in
        msr\ *) sed -n "s/^probe: $3 = //p" <<<"$block" ;;
        *) grep -o "$3=[^ ]*" <<<"$block" | head -n 1 | cut -d= -f2 ;;
    esac
}

# emu_fact OUT N FIELD: as emu_probe, but a fact the test cannot do without
emu_fact() {
    local value
    value=$(emu_probe "$@")
    [ -n "$value" ] || emu_die "the probe of run $2 reported no $3"
    echo "$value"
}

# expect_run_ok WHAT OUT N: run N ended through 4Ch with status 0, gave
# back every vector it took and asked for no service the stand-in lacks
expect_run_ok() {
    expect_run_ends "$1" "$2" "$3" 0
}

# expect_run_ends WHAT OUT N STATUS
expect_run_ends() {
    local how notes
    how=$(emu_exit "$2" "$3")
    notes=$(emu_notes "$2" "$3")
    if [ "$how" != "status=$(printf %02X "$4") via 4Ch" ]; then
        check_fail "$1: run $3 ended [$how], not with status $4 through INT 21h/4Ch"
    elif [ -n "$notes" ]; then
        check_fail "$1: run $3 left the DOS stand-in notes:"
        sed 's/^/    | /' <<<"$notes" >&2
    else
        check_pass
    fi
}

# changes BEFORE AFTER: the lines that went and came, as diff marks them
changes() {
    diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | grep '^[<>]'
}

# ------------------------------------------------------- the list of runs
# emu_list FILE starts a list; emu_add NAME LINE appends a run and sets
# NAME to its number.
emu_list() {
    EMU_LIST=$1
    EMU_RUNS=0
    : >"$EMU_LIST"
}

emu_add() {
    EMU_RUNS=$((EMU_RUNS + 1))
    printf '%s\n' "$2" >>"$EMU_LIST"
    printf -v "$1" %d "$EMU_RUNS"
}

# emu_add_status_runs: the runs that every machine's list begins with, each
# number in the variable of its name: r_probe (the probe), r_en (the status
# screen in English, redirected, with a screen dump), r_de (in German),
# r_screen (on the console), r_p (P, the size probe), r_probe_after_p (the
# probe after it).
emu_add_status_runs() {
    emu_add r_probe "p 1 r"
    emu_add r_en "m 1 rs Z"
    emu_add r_de "m 49 r Z"
    emu_add r_screen "m 1 s Z"
    emu_add r_p "m 1 r P"
    emu_add r_probe_after_p "p 1 r"
}

# emu_add_changes COMMAND...: each command in a run of its own, each
# followed by a run that draws the status screen (English, redirected)
emu_add_changes() {
    EMU_CHANGES=("$@")
    EMU_CHANGE_RUNS=()
    EMU_AFTER_RUNS=()
    local cmd r
    for cmd in "$@"; do
        emu_add r "m 1 r $cmd"
        EMU_CHANGE_RUNS+=("$r")
        emu_add r "m 1 r Z"
        EMU_AFTER_RUNS+=("$r")
    done
}

# expect_memtap_runs_ok OUT: every memtap run of the list, but those whose
# numbers EMU_CHECKED_ELSEWHERE holds, ended with status 0 and left nothing
# behind
expect_memtap_runs_ok() {
    local r line
    for ((r = 1; r <= EMU_RUNS; r++)); do
        line=$(sed -n "${r}p" "$EMU_LIST")
        case $line in
            m*) [[ " ${EMU_CHECKED_ELSEWHERE:-} " == *" $r "* ]] || expect_run_ok "memtap run $r ($line)" "$1" "$r" ;;
        esac
    done
}

# expect_changes_as_simulated MEMTAP OUT BEFORE_RUN: the commands of
# emu_add_changes, one by one, on the simulated machine (the Linux memtap,
# its state in a file of its own, from its reset values): each ends with
# the same status as in the emulator, and the next status screen loses and
# gains the same lines. A command that ends with status 0 must change
# something, so that a command that does nothing cannot pass.
# A covered range's mark after its line depends on the other ranges, which
# the firmware and the simulated machine's reset set differently (QEMU's UC
# range 0 covers E0000000,4M; the simulated machine's WB range 0 does not):
# the changes are compared without it.
without_marks() {
    sed -E 's/  (stays|bleibt) [A-Z?]{2}: (range|Bereich) [0-9]+$//' <<<"$1"
}

expect_changes_as_simulated() {
    local memtap=$1 out=$2 state
    state=$(mktemp)
    rm -f "$state"
    local before_sim before_emu after_sim after_emu sim_status emu_changes i cmd
    before_sim=$(without_marks "$("$memtap" --state="$state" --reset Z)")
    before_emu=$(without_marks "$(emu_block "$out" "$3")")
    for i in "${!EMU_CHANGES[@]}"; do
        cmd=${EMU_CHANGES[$i]}
        "$memtap" --state="$state" "$cmd" >/dev/null
        sim_status=$?
        after_sim=$(without_marks "$("$memtap" --state="$state" Z)")
        after_emu=$(without_marks "$(emu_block "$out" "${EMU_AFTER_RUNS[$i]}")")
        emu_changes=$(changes "$before_emu" "$after_emu")
        expect_equal "$cmd: exit status as on the simulated machine" \
            "$sim_status" "$(emu_status "$out" "${EMU_CHANGE_RUNS[$i]}")"
        expect_equal "$cmd: the next status screen changes as on the simulated machine" \
            "$(changes "$before_sim" "$after_sim")" "$emu_changes"
        if [ "$sim_status" -eq 0 ] && [ -z "$emu_changes" ]; then
            check_fail "$cmd: changed nothing on the status screen"
        fi
        before_sim=$after_sim before_emu=$after_emu
    done
    rm -f "$state" "$state.lock"
}

# expect_status_screens OUT PROBE_RUN EN_RUN DE_RUN SCREEN_RUN PROCESSOR_LINE:
# the status screen in English (redirected, with a dump of the screen),
# in German (country 49) and on the console, held against the probe's
# reading of the same machine
expect_status_screens() {
    local out=$1 probe=$2 en_run=$3 de_run=$4 screen_run=$5 processor=$6
    local rev bar0 base cap deftype deflow signature en de screen line
    local names=(UC WC ?? ?? WT WP WB)
    rev=$((16#$(emu_fact "$out" "$probe" rev)))
    bar0=$(emu_fact "$out" "$probe" bar0)
    base=$(printf %08X $((16#$bar0 & 0xFFFFFFF0)))
    deftype=$(emu_fact "$out" "$probe" "msr 02FF")
    deflow=$((16#${deftype#*:}))
    cap=$(emu_probe "$out" "$probe" "msr 00FE")
    signature=$((16#$(emu_fact "$out" "$probe" signature)))
    expect_equal "the processor line agrees with CPUID" "$processor" \
        " PPro, Model:$((signature >> 4 & 15)), Step:$((signature & 15))"
    # MTRRcap: 8 variable ranges, fixed ranges (bit 8), write-combining (bit 10)
    expect_equal "MTRRcap as the probe reads it" "00000000:00000508" "$cap"

    en=$(emu_block "$out" "$en_run")
    for line in \
        "$processor" \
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
    expect_equal "redirected: the screen itself stays blank" "" "$(emu_screen "$out" "$en_run" | tr -d ' \n')"

    de=$(emu_block "$out" "$de_run")
    for line in \
        "$processor" \
        " Write-Combining           : unterstützt" \
        " Festliegende Bereiche     : 88" \
        " Variable Bereiche         : 8" \
        "****** Natoma Konfiguration *********" \
        "** Framebuffer Startadr : $base"; do
        expect_line "status screen (German, country 49)" "$de" "$line"
    done

    # On the console: written into video memory, nothing through handle 1
    screen=$(emu_screen "$out" "$screen_run")
    expect_equal "console: no text through INT 21h/40h" "" "$(emu_block "$out" "$screen_run")"
    expect_equal "console: row 1, the banner" "Pentium Pro Chipset / Memory Type Range Register" \
        "$(sed -n 1p <<<"$screen")"
    expect_equal "console: row 3, column 40, the processor" "$processor" "$(sed -n 3p <<<"$screen" | cut -c40-)"
    expect_equal "console: row 3, the chipset" " Natoma Chipset (82C440FX), Rev:$rev" \
        "$(sed -n 3p <<<"$screen" | cut -c1-39 | sed 's/ *$//')"
    expect_equal "console: row 12, column 40, the frame buffer" "** Framebuffer Startadr : $base" \
        "$(sed -n 12p <<<"$screen" | cut -c40-)"
    expect_equal "console: row 13, the fixed-range map" \
        "********** Memory attributes in the range 00000..FFFFF ********" "$(sed -n 13p <<<"$screen")"
    expect_equal "console: row 20, the variable ranges" "********** Variable memory attributes *******" \
        "$(sed -n 20p <<<"$screen")"
}

# expect_frame_buffer OUT PROBE_RUN P_RUN PROBE_AFTER_P_RUN FRAME_Z_RUN:
# P sizes the frame buffer as the probe's sizing does and puts base address
# register 0 back; FRAME gives the buffer to variable range 1
expect_frame_buffer() {
    local out=$1 bar0 base size
    bar0=$(emu_fact "$out" "$2" bar0)
    base=$(printf %08X $((16#$bar0 & 0xFFFFFFF0)))
    size=$((16#$(emu_fact "$out" "$2" size)))
    expect_line "P: the frame buffer's size" "$(emu_block "$out" "$3")" \
        "** Framebuffer Startadr : $base,$((size >> 20))MB"
    expect_equal "P: base address register 0 afterwards" "$bar0" "$(emu_probe "$out" "$4" bar0)"
    expect_line "FRAME: the frame buffer in variable range 1" "$(emu_block "$out" "$5")" \
        "$(frame_range_line $((16#$base)) "$size" "$out" "$2")"
}

# frame_range_line BASE SIZE OUT PROBE_RUN: the status screen's line for
# variable range 1 holding BASE..BASE+SIZE-1 write-combined, as FRAME leaves
# it, with the mark where the firmware's variable range 0 (as the probe run
# read it) is UC and holds the whole range
frame_range_line() {
    printf '1:%08X..%08X: WC%5d MB .. %5d MB%s' "$1" $(($1 + $2 - 1)) $(($1 >> 20)) $((($1 + $2) >> 20)) \
        "$(range0_covers "$3" "$4" "$1" "$2" && echo "  stays UC: range 0")"
}

# range0_covers OUT PROBE_RUN BASE SIZE: whether variable range 0, as the
# probe run read it, is a valid UC range that holds BASE..BASE+SIZE-1
range0_covers() {
    local base0 mask0 mask
    base0=$(emu_probe "$1" "$2" "msr 0200" | tr -d :)
    mask0=$(emu_probe "$1" "$2" "msr 0201" | tr -d :)
    [ -n "$base0" ] && [ -n "$mask0" ] || return 1
    base0=$((16#$base0)) mask0=$((16#$mask0))
    mask=$((0xFFFFFFFFF & ~($4 - 1) & ~0xFFF))
    ((mask0 & 0x800 && (base0 & 0xFF) == 0 && (mask0 & 0xFFFFFF000 & ~mask) == 0 &&
        ((base0 ^ $3) & mask0 & 0xFFFFFF000) == 0))
}

# ------------------------------------------------------ memtap.sys runs
# The driver's CONFIG.SYS line: what follows "DEVICE=".
EMU_DEVICE='C:\MEMTAP.SYS'

# emu_driver_exit OUT N: what driver run N returned from INIT:
# "status=SSSS end=SSSS:OOOO kept=... units=UU flag=FFFF attribute=AAAA"
emu_driver_exit() {
    sed -n "s/^@@ exit $2: device //p" "$1"
}

# emu_device_status STATUS: the device status that INIT returns after a
# program end with exit status STATUS: done, or error and general failure
emu_device_status() {
    if [ "$1" -eq 0 ]; then echo 0100; else echo 810C; fi
}

# expect_driver_ends WHAT OUT N DEVICE_STATUS: driver run N returned from
# INIT with DEVICE_STATUS, kept no memory, left its header a block device
# without units (and asked DOS to name the line after an error), and gave
# back every register, every vector and DOS's Ctrl-C checking, having asked
# DOS for nothing it does not offer during INIT
expect_driver_ends() {
    local flag=0000 how notes
    [ "$4" == 0100 ] || flag=0001
    how=$(emu_driver_exit "$2" "$3")
    notes=$(emu_notes "$2" "$3")
    if [ "$how" != "status=$4 end=4000:0000 kept=00000000 units=00 flag=$flag attribute=0000" ]; then
        check_fail "$1: driver run $3 returned [$how], not device status $4 with nothing kept"
    elif [ -n "$notes" ]; then
        check_fail "$1: driver run $3 left the DOS stand-in notes:"
        sed 's/^/    | /' <<<"$notes" >&2
    else
        check_pass
    fi
}

# emu_add_driver_changes COMMAND...: each command as memtap.sys's
# parameters in a run of its own, followed by the probe's reading and
# memtap.com's status screen (English, redirected)
emu_add_driver_changes() {
    EMU_DRIVER_CHANGES=("$@")
    EMU_DRIVER_RUNS=()
    EMU_DRIVER_PROBES=()
    EMU_DRIVER_AFTER=()
    local cmd r
    for cmd in "$@"; do
        emu_add r "d 1 s $EMU_DEVICE $cmd"
        EMU_DRIVER_RUNS+=("$r")
        emu_add r "p 1 r"
        EMU_DRIVER_PROBES+=("$r")
        emu_add r "m 1 r Z"
        EMU_DRIVER_AFTER+=("$r")
    done
}

# expect_driver_changes MEMTAP OUT PROBE_BEFORE Z_BEFORE EXPECTED...: the
# commands of emu_add_driver_changes, held against the simulated machine (as
# expect_changes_as_simulated) and against the probe: the device status
# matches the simulated exit status, the next status screen of memtap.com
# loses and gains the simulated lines, and the lines of the probe's reading
# that changed are exactly EXPECTED[i] (newline-separated, without
# "probe: "; empty: nothing changed).
expect_driver_changes() {
    local memtap=$1 out=$2 probe_before=$3 z_before=$4
    shift 4
    local expected=("$@") state i cmd sim_status before_sim after_sim before_emu after_emu
    local probe_old probe_new came
    state=$(mktemp)
    rm -f "$state"
    before_sim=$(without_marks "$("$memtap" --state="$state" --reset Z)")
    before_emu=$(without_marks "$(emu_block "$out" "$z_before")")
    probe_old=$(emu_block "$out" "$probe_before")
    for i in "${!EMU_DRIVER_CHANGES[@]}"; do
        cmd=${EMU_DRIVER_CHANGES[$i]}
        # shellcheck disable=SC2086 # the words of cmd are its parameters
        "$memtap" --state="$state" $cmd >/dev/null
        sim_status=$?
        after_sim=$(without_marks "$("$memtap" --state="$state" Z)")
        after_emu=$(without_marks "$(emu_block "$out" "${EMU_DRIVER_AFTER[$i]}")")
        expect_driver_ends "memtap.sys $cmd" "$out" "${EMU_DRIVER_RUNS[$i]}" "$(emu_device_status "$sim_status")"
        expect_equal "memtap.sys $cmd: memtap.com's next status screen changes as on the simulated machine" \
            "$(changes "$before_sim" "$after_sim")" "$(changes "$before_emu" "$after_emu")"
        probe_new=$(emu_block "$out" "${EMU_DRIVER_PROBES[$i]}")
        came=$(changes "$probe_old" "$probe_new" | sed -n 's/^> probe: //p')
        expect_equal "memtap.sys $cmd: what the probe reads changed" "${expected[$i]}" "$came"
        before_sim=$after_sim before_emu=$after_emu probe_old=$probe_new
    done
    rm -f "$state" "$state.lock"
}

# Long CONFIG.SYS lines. The driver keeps 127 characters of parameters,
# a run of blanks as one: the 150-character line of the blanks that pad it
# runs whole, parameters of 127 characters run, 128 are refused as a whole.
EMU_PADDED_LINE="V:UC$(printf '%111s' '')E0000000,4M:UC"
EMU_127_PARAMETERS=$(printf '3/D0000000,16M:UC %.0s' 1 2 3 4 5 6)"E0000000,4M:WT V:WT"
EMU_128_PARAMETERS=$(printf '4/C0000000,16M:WT %.0s' 1 2 3 4 5 6 7)LL

# emu_add_driver_runs: the runs of memtap.sys that both emulators check
# with expect_driver_runs. Commands that change the machine, then a syntax
# error and the long lines, FRAME, the driver without parameters (and the
# same status screen from memtap.com), a second driver right after it and
# a .COM after both, the refusals at the start (too little memory, DOS 4),
# German after L, a line too long; then a line ended by LF alone, a
# Ctrl-Break left in the keyboard, and the screen DOS leaves under a
# silent line.
emu_add_driver_runs() {
    emu_add r_dprobe0 "p 1 r"
    emu_add r_dz0 "m 1 r Z"
    emu_add_driver_changes V E0000000,4M:WC S1 1/ "$EMU_PADDED_LINE" "$EMU_127_PARAMETERS"
    emu_add r_dframe "d 1 s $EMU_DEVICE FRAME"
    emu_add r_dframe_probe "p 1 r"
    emu_add r_dframe_z "m 1 r Z"
    emu_add r_dnone "d 1 s $EMU_DEVICE"
    emu_add r_dnone_com "m 1 s Z"
    emu_add r_dsecond "d 1 s $EMU_DEVICE Q"
    emu_add r_dcom "m 1 r Z"
    emu_add r_dshort "d 1 sb $EMU_DEVICE V:UC"
    emu_add r_dold "d 1 se $EMU_DEVICE V:UC"
    emu_add r_dgerman "d 1 s $EMU_DEVICE L 1/"
    emu_add r_dhelp "d 1 s $EMU_DEVICE /?|~"
    emu_add r_dtoo_long "d 1 s $EMU_DEVICE $EMU_128_PARAMETERS"
    emu_add r_dprobe_end "p 1 r"
    emu_add r_dlf "d 1 sl $EMU_DEVICE V"
    emu_add r_dbreak "d 1 s $EMU_DEVICE V|!"
    emu_add r_dkept "d 1 sk $EMU_DEVICE V"
    emu_add r_dkept_com "m 1 sk V"
    emu_add r_dkept_break "d 1 sk $EMU_DEVICE Z|!"
    emu_add r_dkept_com_break "m 1 sk Z|!"
}

# expect_driver_runs MEMTAP OUT
expect_driver_runs() {
    local memtap=$1 out=$2 host bar0 base size mask screen
    host=$(emu_block "$out" "$r_dprobe0" | sed -n 's/^probe: \(host .*\)/\1/p')
    reg53=$(printf %02X $((16#$(emu_fact "$out" "$r_dprobe0" reg53) | 1)))
    expect_driver_changes "$memtap" "$out" "$r_dprobe0" "$r_dz0" \
        "msr 0259 = 01010101:01010101" \
        "$(printf 'msr 0202 = 00000000:E0000001\nmsr 0203 = 0000000F:FFC00800')" \
        "${host%reg53=*}reg53=$reg53" \
        "" \
        "$(printf 'msr 0259 = 00000000:00000000\nmsr 0202 = 00000000:E0000000')" \
        "$(printf 'msr 0259 = 04040404:04040404\nmsr 0202 = 00000000:E0000004\nmsr 0206 = 00000000:D0000000\nmsr 0207 = 0000000F:FF000800')"
    expect_line "memtap.sys 1/: the error message" "$(emu_screen "$out" "${EMU_DRIVER_RUNS[3]}")" "Input Error"

    # FRAME: the probe's own sizing of the frame buffer is what range 1 holds
    bar0=$(emu_fact "$out" "$r_dprobe0" bar0)
    base=$((16#$bar0 & 0xFFFFFFF0))
    size=$((16#$(emu_fact "$out" "$r_dprobe0" size)))
    mask=$(((0xFFFFFFFFF & ~(size - 1)) | 0x800))
    expect_driver_ends "memtap.sys FRAME" "$out" "$r_dframe" 0100
    expect_equal "memtap.sys FRAME: what the probe reads changed" \
        "$(printf 'msr 0202 = 00000000:%08X\nmsr 0203 = %08X:%08X' $((base | 1)) $((mask >> 32)) $((mask & 0xFFFFFFFF)))" \
        "$(changes "$(emu_block "$out" "${EMU_DRIVER_PROBES[-1]}")" "$(emu_block "$out" "$r_dframe_probe")" |
            sed -n 's/^> probe: //p')"
    expect_line "memtap.sys FRAME: memtap.com shows the frame buffer in range 1" "$(emu_block "$out" "$r_dframe_z")" \
        "$(frame_range_line "$base" "$size" "$out" "$r_dprobe0")"
    # Where the firmware's UC range 0 covers the frame buffer (QEMU's and
    # Bochs's PCI hole), the boot line leaves its notice standing
    if range0_covers "$out" "$r_dprobe0" "$base" "$size"; then
        expect_line "memtap.sys FRAME: the covered range's notice stays on the screen" \
            "$(emu_screen "$out" "$r_dframe")" "range 1 is WC but stays UC: range 0 covers it"
    else
        expect_equal "memtap.sys FRAME: no notice where range 0 does not cover it" "" \
            "$(emu_screen "$out" "$r_dframe" | grep covers)"
    fi

    # Without parameters: the status screen once, as memtap.com's Z draws it
    expect_driver_ends "memtap.sys without parameters" "$out" "$r_dnone" 0100
    screen=$(emu_screen "$out" "$r_dnone")
    expect_equal "memtap.sys without parameters: row 1, the banner" \
        "Pentium Pro Chipset / Memory Type Range Register" "$(sed -n 1p <<<"$screen")"
    expect_equal "memtap.sys without parameters: the screen of memtap.com's Z" \
        "$(emu_screen "$out" "$r_dnone_com")" "$screen"
    # A second driver and a .COM after it: registers, vectors, DOS's state
    # as they were (the stand-in checks each run)
    expect_driver_ends "a second driver (Q)" "$out" "$r_dsecond" 0100
    expect_run_ok "memtap.com after two drivers" "$out" "$r_dcom"
    expect_equal "memtap.com after two drivers: the status screen" \
        "$(emu_block "$out" "$r_dframe_z")" "$(emu_block "$out" "$r_dcom")"

    # Refused at the start, in the driver's entry: a message through INT 29h,
    # an error status, nothing changed
    expect_driver_ends "memtap.sys with too little memory" "$out" "$r_dshort" 810C
    expect_equal "memtap.sys with too little memory: the message" \
        "Not enough memory / Zu wenig Speicher" "$(emu_block "$out" "$r_dshort")"
    expect_driver_ends "memtap.sys on DOS 4" "$out" "$r_dold" 810C
    expect_equal "memtap.sys on DOS 4: the message" \
        "memtap.sys needs DOS 5 / braucht DOS 5" "$(emu_block "$out" "$r_dold")"
    expect_driver_ends "memtap.sys L 1/" "$out" "$r_dgerman" 810C
    expect_line "memtap.sys L 1/: the error message in German" "$(emu_screen "$out" "$r_dgerman")" \
        "Fehler bei der Eingabe"
    # /? is the help page, as DOS programs answer it; a key ends it
    expect_driver_ends "memtap.sys /?" "$out" "$r_dhelp" 0100
    expect_line "memtap.sys /?: the help page" "$(emu_screen "$out" "$r_dhelp" | head -n 1)" \
        "$(head -n 1 "$(dirname "${BASH_SOURCE[0]}")/../golden/help_en.txt")"
    # 128 characters of parameters: error 1 before the first command
    expect_driver_ends "memtap.sys, 128 characters of parameters" "$out" "$r_dtoo_long" 810C
    expect_line "memtap.sys, 128 characters of parameters: the error message" \
        "$(emu_screen "$out" "$r_dtoo_long")" "Input Error"
    expect_equal "the refusals changed nothing the probe reads" \
        "$(emu_block "$out" "$r_dframe_probe")" "$(emu_block "$out" "$r_dprobe_end")"

    # The line ends at its LF: the line after it ("X") is not read
    expect_driver_ends "memtap.sys, a line ended by LF alone" "$out" "$r_dlf" 0100
    # A Ctrl-Break in the keyboard at INIT's end: taken out, nothing left
    # for DOS (the stand-in notes a key or the BIOS's bit left)
    expect_driver_ends "memtap.sys, a Ctrl-Break left in the keyboard" "$out" "$r_dbreak" 0100

    # A run that draws nothing leaves DOS's lines and the cursor as found
    local dos_lines
    dos_lines=$(printf 'DOS kernel stand-in\nHIMEM stand-in\nA:\\>')
    expect_driver_ends "memtap.sys V under DOS's lines" "$out" "$r_dkept" 0100
    expect_run_ok "memtap.com V under DOS's lines" "$out" "$r_dkept_com"
    for r in "$r_dkept" "$r_dkept_com"; do
        expect_equal "run $r: DOS's lines stay on the screen" "$dos_lines" \
            "$(emu_screen "$out" "$r" | sed '/^$/d')"
        expect_equal "run $r: the cursor where DOS left it" "3,5" "$(emu_cursor "$out" "$r")"
    done
    # A break typed ahead: the ^C where DOS left the cursor, the rows below
    # it cleared, the lines above standing
    expect_driver_ends "memtap.sys Z, a break typed ahead" "$out" "$r_dkept_break" 810C
    expect_run_ends "memtap.com Z, a break typed ahead" "$out" "$r_dkept_com_break" 255
    for r in "$r_dkept_break" "$r_dkept_com_break"; do
        expect_equal "run $r: ^C after DOS's lines" "$dos_lines^C" "$(emu_screen "$out" "$r" | sed '/^$/d')"
        expect_equal "run $r: the cursor below the ^C" "4,1" "$(emu_cursor "$out" "$r")"
    done
}

# ------------------------------------------------ virtual-8086 mode runs
# emu_v86_summary OUT N: "reflected=... emulated=... privileged=..." of a
# run under the stand-in's virtual-8086 monitor
emu_v86_summary() {
    sed -n "s/^@@ v86 $2: //p" "$1"
}

# expect_v86_clean WHAT OUT N: run N went through the monitor (it reflected
# interrupts) and its program executed no privileged instruction
expect_v86_clean() {
    local summary
    summary=$(emu_v86_summary "$2" "$3")
    if [[ $summary =~ ^reflected=([0-9A-F]{8})\ emulated=[0-9A-F]{8}\ privileged=0000$ ]] &&
        [ "${BASH_REMATCH[1]}" != 00000000 ]; then
        check_pass
    else
        check_fail "$1: run $3 under the virtual-8086 monitor: [$summary]"
    fi
}

# emu_add_v86_runs: memtap.com and memtap.sys under the stand-in's
# virtual-8086 monitor (flag v; W among the commands refused), the probe under it as the proof that the
# monitor sees privileged instructions, and the probe and memtap.com in
# real mode afterwards
emu_add_v86_runs() {
    emu_add r_vprobe0 "p 1 r"
    emu_add r_vcom "m 1 rv Z"
    emu_add r_vcom_change "m 1 rv E0000000,4M:WC"
    emu_add r_vcom_w "m 1 rv W"
    emu_add r_vsys_w "d 1 sv $EMU_DEVICE W"
    emu_add r_vsys "d 1 sv $EMU_DEVICE V"
    emu_add r_vsys_none "d 1 sv $EMU_DEVICE"
    emu_add r_vprobe "p 1 rv"
    emu_add r_vprobe_end "p 1 r"
    emu_add r_vz "m 1 r Z"
}

# expect_v86_runs OUT
expect_v86_runs() {
    local out=$1 r notes
    local message="Virtual mode: EMM386, QEMM, Window-DOS-Box) => break"
    for r in "$r_vcom" "$r_vcom_change" "$r_vcom_w"; do
        expect_run_ends "memtap.com in virtual-8086 mode, run $r" "$out" "$r" 5
        expect_line "memtap.com in virtual-8086 mode: the message, run $r" "$(emu_block "$out" "$r")" "$message"
        expect_v86_clean "memtap.com in virtual-8086 mode" "$out" "$r"
    done
    for r in "$r_vsys" "$r_vsys_none" "$r_vsys_w"; do
        expect_driver_ends "memtap.sys in virtual-8086 mode, run $r" "$out" "$r" 810C
        expect_line "memtap.sys in virtual-8086 mode: the message, run $r" "$(emu_screen "$out" "$r")" "$message"
        expect_v86_clean "memtap.sys in virtual-8086 mode" "$out" "$r"
    done
    # The probe does what memtap must not: the monitor logs each kind
    notes=$(emu_notes "$out" "$r_vprobe")
    expect_match "the monitor sees RDMSR" "$notes" '^@@ v86: the program executed 0F32 at 3000:'
    expect_match "the monitor sees a move from CR0" "$notes" '^@@ v86: the program executed 0F20 at 3000:'
    expect_match "the monitor sees port output" "$notes" '^@@ v86: the program executed EF.. at 3000:'
    expect_equal "nothing the probe reads changed in virtual-8086 mode" \
        "$(emu_block "$out" "$r_vprobe0")" "$(emu_block "$out" "$r_vprobe_end")"
    expect_run_ok "memtap.com in real mode after the monitor" "$out" "$r_vz"
}

# emu_add_refused STATUS MESSAGE LINE...: runs that memtap must refuse before
# any register write, between two probes; each ends with STATUS (for
# memtap.sys's runs "driver": the device's error status) and shows
# MESSAGE. Every call adds to the same list, between the same probes
# (emu_refusals_begin, emu_refusals_end).
emu_refusals_begin() {
    EMU_REFUSED_RUNS=() EMU_REFUSED_STATUS=() EMU_REFUSED_MESSAGE=()
    emu_add EMU_REFUSALS_BEFORE "p 1 r"
}
emu_add_refused() {
    local status=$1 message=$2 line r
    shift 2
    for line in "$@"; do
        emu_add r "$line"
        EMU_REFUSED_RUNS+=("$r") EMU_REFUSED_STATUS+=("$status") EMU_REFUSED_MESSAGE+=("$message")
        EMU_CHECKED_ELSEWHERE="${EMU_CHECKED_ELSEWHERE:-} $r"
    done
}
emu_refusals_end() {
    emu_add EMU_REFUSALS_AFTER "p 1 r"
}

# expect_refusals OUT: each refused run of memtap.com ended through 4Ch
# with its error number as the status (the ERRORLEVEL), each of memtap.sys
# with the device's error status, each with its message, and every MTRR
# (MTRRdefType, the fixed and the variable ranges) reads as before them
expect_refusals() {
    local i r mtrrs='^probe: msr 02'
    for i in "${!EMU_REFUSED_RUNS[@]}"; do
        r=${EMU_REFUSED_RUNS[$i]}
        if [ "${EMU_REFUSED_STATUS[$i]}" == driver ]; then
            expect_driver_ends "refused run $r" "$1" "$r" 810C
            expect_line "refused run $r: its message" "$(emu_screen "$1" "$r")" "${EMU_REFUSED_MESSAGE[$i]}"
            continue
        fi
        expect_run_ends "refused run $r" "$1" "$r" "${EMU_REFUSED_STATUS[$i]}"
        expect_line "refused run $r: its message" "$(emu_block "$1" "$r")" "${EMU_REFUSED_MESSAGE[$i]}"
    done
    expect_equal "every MTRR as before the refused runs" \
        "$(emu_block "$1" "$EMU_REFUSALS_BEFORE" | grep "$mtrrs")" \
        "$(emu_block "$1" "$EMU_REFUSALS_AFTER" | grep "$mtrrs")"
    [ "$(emu_block "$1" "$EMU_REFUSALS_BEFORE" | grep -c "$mtrrs")" -eq 28 ] ||
        check_fail "the probe before the refused runs did not read the 28 MTRRs"
}

# emu_add_overlap_refusals: variable range 1 made WB as firmware leaves RAM
# (explicitly, with 1/) and range 2 WC over the BIOS's UC range, then the
# overlaps and replacements that memtap refuses (on any BIOS that leaves
# ranges 3 and up free); ranges 1 and 2 are off afterwards
emu_add_overlap_refusals() {
    emu_add r "m 1 r 1/D0000000,16M:WB"
    emu_add r "m 1 r 2/E0000000,4M"
    emu_refusals_begin
    emu_add_refused 9 "Overlaps variable range 1 (WB): memory type undefined" "m 1 r 2/D0000000,4M"
    emu_add_refused 9 "Overlaps variable range 2 (WC): memory type undefined" "m 1 r 3/E0000000,4M:WB"
    emu_add_refused 10 "Variable range 1 is the firmware's RAM (WB): 3/ is free, 1/ replaces it" \
        "m 1 r E8000000,4M" "m 1 r 0,0"
    emu_add_refused 10 "Variabler Bereich 1 ist RAM der Firmware (WB): 3/ ist frei, 1/ ersetzt ihn" \
        "m 49 r E8000000,4M"
    # the same checks in the CONFIG.SYS driver, which ends with the
    # device's error status
    emu_add_refused driver "Overlaps variable range 1 (WB): memory type undefined" \
        "d 1 s $EMU_DEVICE 2/D0000000,4M"
    emu_add_refused driver "Variable range 1 is the firmware's RAM (WB): 3/ is free, 1/ replaces it" \
        "d 1 s $EMU_DEVICE E8000000,4M"
    emu_refusals_end
    # the two ranges off again, for the runs after these
    emu_add r "m 1 r 1/0,0"
    emu_add r "m 1 r 2/0,0"
}


# ------------------------------------------------------------- I
# emu_add_list_runs: I alone and after P, each number in the variable of
# its name (r_list, r_list_sized).
emu_add_list_runs() {
    emu_add r_list "m 1 r I"
    emu_add r_list_sized "m 1 r P I"
}

# emu_vga_lines OUT PROBE_RUN SIZED: the display adapter's register lines
# of I as the probe's readings of base address registers 0..5 (each as
# found, and what all ones left in it) give them; with SIZED the sizes too.
emu_vga_lines() {
    local block n value mask address kind pref bits bit size
    block=$(emu_block "$1" "$2")
    for n in 0 1 2 3 4 5; do
        value=$((16#$(grep -o "bar$n=[0-9A-F]*" <<<"$block" | head -n 1 | cut -d= -f2)))
        mask=$((16#$(grep -o "mask$n=[0-9A-F]*" <<<"$block" | head -n 1 | cut -d= -f2)))
        if ((value & 1)); then
            kind="I/O" pref="" address=$((value & 0xFFFFFFFC)) bits=$((mask & 0xFFFFFFFC))
        else
            kind="memory 32-bit" pref="" address=$((value & 0xFFFFFFF0)) bits=$((mask & 0xFFFFFFF0))
            ((value & 8)) && pref=prefetchable
        fi
        size=""
        if [ "$3" = 1 ] && ((bits != 0)); then
            for ((bit = 2; !(bits >> bit & 1); bit++)); do :; done
            if ((bit >= 30)); then size=,$((1 << (bit - 30)))G
            elif ((bit >= 20)); then size=,$((1 << (bit - 20)))M
            elif ((bit >= 10)); then size=,$((1 << (bit - 10)))K
            else size=,$(printf %X $((1 << bit)))
            fi
        fi
        ((address != 0)) || [ -n "$size" ] || continue
        printf '  %02Xh %-16s%-13s%08X%s\n' $((0x10 + 4 * n)) "$kind" "$pref" "$address" "$size"
    done
}

# expect_device_list OUT PROBE_RUN LIST_RUN SIZED_RUN: I lists the host
# bridge and the display adapter with the registers the probe read, the
# frame buffer's marked; after P with their sizes
expect_device_list() {
    local out=$1 vga run sized expected block
    vga=$(grep -o 'vga 00:[0-9A-F]*' <<<"$(emu_block "$out" "$2")" | cut -c5-)
    [ -n "$vga" ] || emu_die "the probe found no display adapter"
    for run in "$3" "$4"; do
        sized=$([ "$run" = "$4" ] && echo 1 || echo 0)
        block=$(emu_block "$out" "$run")
        expect_line "I: the host bridge (run $run)" "$block" "00:00.0 8086:1237 class 060000"
        expected=$(emu_vga_lines "$out" "$2" "$sized" | sed '1s/$/ FRAME/')
        expect_equal "I: the display adapter's registers (run $run)" "$expected" \
            "$(awk -v at="$vga.0 " 'index($0, at) == 1 { inside = 1; next }
                inside && /^  / { print; next } inside { exit }' <<<"$block")"
        expect_match "I: the display adapter's identity (run $run)" \
            "$(grep "^$vga.0 " <<<"$block")" "^$vga\\.0 [0-9A-F]{4}:[0-9A-F]{4} class 030000\$"
    done
}

# ------------------------------------------------------------- W
# emu_add_w_runs: W in memtap.com (English, German) and in memtap.sys, each followed by a probe of what W must leave as it
# found it (segment limits, text pages, the frame buffer's block, the active
# page, the A20 gate); the first probe also times the time-stamp counter
# against the BIOS's tick count. Numbers in r_wprobe, r_wcom, r_wcom_de,
# r_wsys.
emu_add_w_runs() {
    emu_add r_wprobe "p 1 r LCT"
    EMU_W_PROBES=()
    emu_add r_wcom "m 1 r W"
    emu_add r "p 1 r LC"
    EMU_W_PROBES+=("$r")
    emu_add r_wcom_de "m 49 r W"
    emu_add r "p 1 r LC"
    EMU_W_PROBES+=("$r")
    emu_add r_wsys "d 1 s $EMU_DEVICE W"
    emu_add r "p 1 r LC"
    EMU_W_PROBES+=("$r")
}

# w_lines OUT N: W's lines of run N (memtap.sys: from its screen)
w_lines() {
    if [ "$(sed -n "$2p" "$EMU_LIST" | cut -c1)" = d ]; then
        emu_screen "$1" "$2" | grep -E '^(Clock|Takt|Text|Frame)'
    else
        emu_block "$1" "$2"
    fi
}

# expect_w_runs OUT FRAME LIMITS: W's clock within 5 % of the probe's rate,
# its four lines with the text page after the active one and the frame
# buffer's block at base address register 0 + 40000h, every probe after it
# as the one before. FRAME: "figures" where the emulator's frame buffer
# reads back in a text mode, else "skipped". LIMITS: 1 where the emulator
# checks segment limits in real mode (a read at offset 10000h faults).
expect_w_runs() {
    local out=$1 frame=$2 limits=$3 r tsc khz lines tenths figure text_at frame_at before comma sep labels
    tsc=$((16#$(emu_fact "$out" "$r_wprobe" tsc12)))
    # 12 ticks of 65536 PIT periods at 1193182 Hz
    khz=$((tsc * 1193182 / (12 * 65536) / 1000))
    text_at=$(printf %08X $((0xB8000 + 16#$(emu_fact "$out" "$r_wprobe" offset) + 0x1000)))
    frame_at=$(printf %08X $(((16#$(emu_fact "$out" "$r_wprobe" bar0) & 0xFFFFFFF0) + 0x40000)))
    before=$(emu_block "$out" "$r_wprobe" | grep -E '^probe: (limits|sums) ')
    if [ "$limits" = 1 ]; then
        expect_line "W: the probe's reads at 10000h fault before W" "$before" "probe: limits es=faults fs=faults"
    fi
    for r in "$r_wcom" "$r_wcom_de" "$r_wsys"; do
        if [ "$r" = "$r_wsys" ]; then
            expect_driver_ends "memtap.sys W" "$out" "$r" 0100
        else
            expect_run_ok "W, run $r" "$out" "$r"
        fi
        lines=$(w_lines "$out" "$r")
        if [ "$r" = "$r_wcom_de" ]; then
            labels=(Takt "Textspeicher  " "Framebuffer   ") sep=, comma=","
        else
            labels=(Clock "Text memory   " "Frame buffer  ") sep=. comma="."
        fi
        tenths=$(sed -n "s/^${labels[0]} *\([0-9]*\)[$sep]\([0-9]\) MHz\$/\1\2/p" <<<"$lines")
        if [ -z "$tenths" ]; then
            check_fail "W, run $r: no clock line"
            sed 's/^/    | /' <<<"$lines" >&2
        elif ((tenths * 100 * 20 < khz * 19 || tenths * 100 * 20 > khz * 21)); then
            check_fail "W, run $r: the clock $tenths/10 MHz is not within 5 % of the probe's $khz kHz"
        else
            check_pass
        fi
        figure=" +[0-9]+[$comma][0-9] MB/s\$"
        expect_equal "W, run $r: the text page after the active one, written both ways, figures above 0" 2 \
            "$(grep -E "^${labels[1]}$text_at (UC|WC|WT|WP|WB)  (REP STOSD|MOV      )$figure" <<<"$lines" |
                grep -vcE " 0[$comma]0 MB/s\$")"
        if [ "$frame" = skipped ]; then
            figure="  (does not read back: skipped|liest nicht zurück: übersprungen)\$"
        fi
        expect_equal "W, run $r: the frame buffer at base address register 0 + 40000h, both ways ($frame)" 2 \
            "$(grep -E "^${labels[2]}$frame_at (UC|WC|WT|WP|WB)  (REP STOSD|MOV      )$figure" <<<"$lines" |
                grep -vcE " 0[$comma]0 MB/s\$")"
        expect_equal "W, run $r: five lines" 5 "$(grep -c . <<<"$lines")"
    done
    for r in "${EMU_W_PROBES[@]}"; do
        if [ "$limits" = 1 ]; then
            expect_equal "W: the probe after it (run $r) reads the same, the limits 64 KB again" \
                "$before" "$(emu_block "$out" "$r" | grep -E '^probe: (limits|sums) ')"
        else
            expect_equal "W: the probe after it (run $r): text pages, frame buffer block, page, A20 the same" \
                "$(grep '^probe: sums ' <<<"$before")" "$(emu_block "$out" "$r" | grep '^probe: sums ')"
        fi
    done
    expect_equal "memtap.sys W: its lines on the screen, nothing else" "$(w_lines "$out" "$r_wsys")" \
        "$(emu_screen "$out" "$r_wsys" | sed '/^ *$/d')"
}
