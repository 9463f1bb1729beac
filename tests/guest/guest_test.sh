#!/bin/bash
# memtap --host in a real Linux guest: Debian's kernel with its msr module,
# a busybox initramfs and this build's memtap, booted twice under QEMU
# (TCG, two processors): an Intel processor model for the main boot, AMD's
# EPYC for the second, the Intel one with the kernel's nopat for the third.
# In the guest, as root, memtap's status screen and --json are
# held against /proc/mtrr and an MSR reader of its own (dd on
# /dev/cpu/N/msr), memtap's changes and refusals against both, and the
# display adapter's configuration space against itself.
# Skips (77) only where this machine cannot run the guest at all; with
# what scripts/deps installs, anything amiss fails.
# The Pentium Pro boots: Debian's i386 686 kernel with the i386 memtap
# (MEMTAP_I386, build-i386/memtap from scripts/build i386) and busybox on
# qemu-system-i386's pentium2 made a Pentium Pro: family 6 model 1, without
# the MMX, PAT, PSE-36 and FXSR that a Pentium Pro lacks (the kernel boots
# without any of them), as stepping 9 and as stepping 7.
set -u
. "$(dirname "$0")/guest_lib.sh"

memtap=$1
[ "$(uname -s)/$(uname -m)" = Linux/x86_64 ] ||
    guest_skip "the guest runs this build's memtap, an x86-64 Linux program; this is $(uname -s)/$(uname -m)"
deb=$("$GUEST_DIR/guest_kernel.sh" path)
case $? in
    0) ;;
    2) guest_skip "${deb#unavailable: }" ;;
    *) guest_die "${deb#missing: }" ;;
esac
guest_require qemu-system-x86_64 qemu-system-x86
guest_require dpkg-deb dpkg
busybox=/bin/busybox
[ -x "$busybox" ] && ! ldd "$busybox" >/dev/null 2>&1 ||
    guest_die "no static busybox at $busybox (Debian package busybox-static; scripts/deps test installs it)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$GUEST_DIR/build_initramfs.sh" "$deb" "$busybox" "$memtap" "$work" || guest_die "the initramfs could not be built"
# The boots run side by side.
guest_boot "$work" main Nehalem "$work/main.out" 2>"$work/main.err" &
main_pid=$!
guest_boot "$work" amd EPYC "$work/amd.out" 2>"$work/amd.err" &
amd_pid=$!
guest_boot "$work" nopat Nehalem "$work/nopat.out" nopat 2>"$work/nopat.err" &
nopat_pid=$!
# The Pentium Pro boots, side by side with the others.
PPRO_CPU=pentium2,model=1,stepping=9,-mmx,-pat,-pse36,-fxsr
ppro_ok=0 ppro7_ok=0 ppro_pid= ppro7_pid=
memtap_i386=${MEMTAP_I386:-}
ppro=$("$GUEST_DIR/guest_kernel.sh" path686)
case $? in
    0)
        read -r ppro_kernel ppro_busybox <<<"$ppro"
        if [ -z "$memtap_i386" ] || [ ! -x "$memtap_i386" ]; then
            check_fail "the Pentium Pro boots: no i386 memtap at [$memtap_i386] (scripts/build i386 builds build-i386/memtap)"
        elif ! mkdir -p "$work/ppro/busybox" || ! dpkg-deb -x "$ppro_busybox" "$work/ppro/busybox" ||
            ! "$GUEST_DIR/build_initramfs.sh" "$ppro_kernel" "$work/ppro/busybox/bin/busybox" "$memtap_i386" "$work/ppro"; then
            check_fail "the Pentium Pro boots: the i386 initramfs could not be built"
        else
            guest_require qemu-system-i386 qemu-system-x86
            ppro_ok=1
            ppro7_ok=1
            guest_boot "$work/ppro" ppro "$PPRO_CPU" "$work/ppro.out" "" qemu-system-i386 2>"$work/ppro.err" &
            ppro_pid=$!
            guest_boot "$work/ppro" ppro7 "${PPRO_CPU/stepping=9/stepping=7}" "$work/ppro7.out" "" \
                qemu-system-i386 2>"$work/ppro7.err" &
            ppro7_pid=$!
        fi
        ;;
    2) echo "NOTE: no Pentium Pro boots: ${ppro#unavailable: }" ;;
    *) check_fail "the Pentium Pro boots: ${ppro#missing: }" ;;
esac
main_ok=1 amd_ok=1 nopat_ok=1
wait "$main_pid" || { cat "$work/main.err" >&2; main_ok=0; check_fail "the main boot"; }
wait "$amd_pid" || { cat "$work/amd.err" >&2; amd_ok=0; check_fail "the AMD boot"; }
wait "$nopat_pid" || { cat "$work/nopat.err" >&2; nopat_ok=0; check_fail "the nopat boot"; }
if [ -n "$ppro_pid" ]; then
    wait "$ppro_pid" || { cat "$work/ppro.err" >&2; ppro_ok=0; check_fail "the Pentium Pro boot"; }
fi
if [ -n "$ppro7_pid" ]; then
    wait "$ppro7_pid" || { cat "$work/ppro7.err" >&2; ppro7_ok=0; check_fail "the Pentium Pro stepping 7 boot"; }
fi
boots=(main amd nopat)
((ppro_ok)) && boots+=(ppro)
((ppro7_ok)) && boots+=(ppro7)
for boot in "${boots[@]}"; do
    grep -h '^boot ' "$work/$boot.out.log"
done
for boot in "${boots[@]}"; do
    grep -h '^@@ init: kernel' "$work/$boot.out"
    if grep -q '^@@ init: insmod' "$work/$boot.out"; then
        check_fail "the $boot boot: $(grep -h '^@@ init: insmod' "$work/$boot.out" | head -n 1)"
    fi
done
if [ -n "${MEMTAP_GUEST_KEEP:-}" ]; then
    mkdir -p "$MEMTAP_GUEST_KEEP" && cp "$work"/*.out* "$MEMTAP_GUEST_KEEP"/
fi

# pair_of MACHINE CPU N: variable pair N of processor CPU, "BASE MASK"
pair_of() {
    echo "$(m_msr "$1" "$2" "$(printf %x $((0x200 + 2 * $3)))") $(m_msr "$1" "$2" "$(printf %x $((0x201 + 2 * $3)))")"
}

# expect_range_everywhere WHAT MACHINE N BASE SIZE TYPE WIDTH: /proc/mtrr
# lists register N as the range, and pair N of every processor holds it
expect_range_everywhere() {
    local what=$1 machine=$2 n=$3 base=$4 size=$5 type=$6 width=$7 cpu
    expect_match "$what: /proc/mtrr lists the range in register $n" "$(variable_from_proc_mtrr "$machine")" \
        "^$n $(printf '%X %X' "$base" $((base + size - 1))) $(type_name "$type")\$"
    for cpu in $(m_cpus "$machine"); do
        expect_equal "$what: processor $cpu's pair $n" \
            "$(printf '%016x %016x' $((base | type)) $((((1 << width) - 1) & ~(size - 1) | 0x800)))" \
            "$(pair_of "$machine" "$cpu" "$n")"
    done
}

# expected_list: I's lines for the sysfs dump of pci_functions on standard
# input. A register's size is the kernel's region where the register holds
# that region's address.
expected_list() {
    local word name vendor device class header n value start end flags slots skip=0
    local wide high low address bits size line
    while read -r word name vendor device class header; do
        if [ "$word" = function ]; then
            name=${name#0000:} vendor=${vendor#0x} device=${device#0x} class=${class#0x}
            printf '%s %s:%s class %s\n' "${name^^}" "${vendor^^}" "${device^^}" "${class^^}"
            case $((16#$header & 0x7F)) in 0) slots=6 ;; 1) slots=2 ;; *) slots=0 ;; esac
            skip=0
            continue
        fi
        n=$name value=$((16#$vendor)) start=$((device)) end=$((class)) flags=$header
        if ((n >= slots || skip)); then
            skip=0
            continue
        fi
        wide=0 high=0
        if ((!(value & 1) && (value & 7) == 4 && n + 1 < slots)); then
            wide=1 skip=1
            read -r word name high _
            high=$((16#$high))
        fi
        if ((value & 1)); then
            low=$((value & 0xFFFFFFFC)) line=$(printf '%-29s' "I/O")
        else
            low=$((value & 0xFFFFFFF0))
            line=$(printf '%-16s%-13s' "memory $((wide ? 64 : 32))-bit" "$( ((value & 8)) && echo prefetchable)")
        fi
        size=""
        if ((start != 0 && (start & 0xFFFFFFFF) == low)); then
            bits=$((end - start + 1))
            for ((b = 0; !(bits >> b & 1); b++)); do :; done
            if ((b >= 30)); then size=,$((1 << (b - 30)))G
            elif ((b >= 20)); then size=,$((1 << (b - 20)))M
            elif ((b >= 10)); then size=,$((1 << (b - 10)))K
            else size=,$(printf %X $((1 << b)))
            fi
        fi
        ((low != 0 || high != 0)) || [ -n "$size" ] || continue
        address=$(printf %08X "$low")
        ((high != 0)) && address=$(printf %08X "$high")$address
        printf '  %02Xh %s%s%s\n' $((0x10 + 4 * n)) "$line" "$address" "$size"
    done
}

# expect_json WHAT OUT STEP MACHINE [SCREEN]: step STEP's --json object is
# valid by the schema and says what the MSR reader and /proc/mtrr saw of
# processor 0 (step MACHINE) and, where given, what step SCREEN's status
# screen shows
json_check=$GUEST_DIR/../support/json_check.py
schema=$GUEST_DIR/../../docs/memtap.schema.json
expect_json() {
    local what=$1 out=$2 step=$3 machine=$4 screen=${5:-}
    local file=$work/$(basename "$out" .out).$step
    guest_block "$out" "$step" out >"$file.json"
    guest_block "$out" "$machine" >"$file.machine"
    expect_equal "$what: by the schema" "" "$(python3 "$json_check" schema "$schema" "$file.json" 2>&1)"
    expect_equal "$what: against the MSR reader and /proc/mtrr" "" \
        "$(python3 "$json_check" machine "$file.json" "$file.machine" 2>&1)"
    if [ -n "$screen" ]; then
        guest_block "$out" "$screen" out >"$file.screen"
        expect_equal "$what: against the status screen" "" \
            "$(python3 "$json_check" screen "$file.json" "$file.screen" 2>&1)"
    fi
}

if ((main_ok)); then
    out=$work/main.out
    width=$(guest_block "$out" processor | sed -n 's/^address sizes.*: \([0-9]*\) bits physical.*/\1/p')
    width=${width:-36}

    # The harness itself: the readers agree, the processors too.
    expect_readers_agree "at the start" "$out" machine.start
    expect_status "the kernel takes a range above 4 GB" "$out" high_add 0
    expect_range_everywhere "a range above 4 GB through /proc/mtrr" "$(guest_block "$out" machine.high)" \
        "$(variable_from_proc_mtrr "$(guest_block "$out" machine.high)" | awk '$2 == "100000000" { print $1 }')" \
        $((0x100000000)) $((0x40000000)) 6 "$width"
    differ=$(guest_block "$out" machine.differ)
    expect_equal "the MSR writer changed processor 1's 259h" "$(guest_note "$out" differ_new)" "$(m_msr "$differ" 1 259)"
    expect_equal "the MSR writer left processor 0's 259h" "$(guest_note "$out" differ_old)" "$(m_msr "$differ" 0 259)"

    # The status screen as the machine is
    expect_status "the status screen" "$out" screen.start 0
    expect_screen_agrees "the status screen" "$out" screen.start machine.start
    expect_equal "the status screen: 25 lines" 25 "$(guest_block "$out" screen.start out | wc -l)"
    expect_equal "the status screen: no message (the processors agree)" "" "$(guest_block "$out" screen.start err)"
    expect_status "--json" "$out" json.start 0
    expect_json "--json" "$out" json.start machine.start screen.start
    expect_equal "--json: no message, no differences" "[]" \
        "$(guest_block "$out" json.start err)$(guest_block "$out" json.start out | jq -c .differences)"

    # base,size:WC through the kernel, then n/0,0
    expect_status "40000000,16M:WC" "$out" add 0
    added=$(guest_block "$out" machine.added)
    n=$(guest_note "$out" added_reg)
    if [ -z "$n" ]; then
        check_fail "40000000,16M:WC: /proc/mtrr lists no range at 40000000"
    else
        expect_range_everywhere "40000000,16M:WC" "$added" "$n" $((0x40000000)) $((16 << 20)) 1 "$width"
        expect_screen_agrees "the screen after 40000000,16M:WC" "$out" screen.added machine.added
        expect_match "the screen shows where the range went" "$(guest_block "$out" screen.added)" \
            "^$n:40000000\\.\\.40FFFFFF: WC"
        # The kernel clears the mask (its valid bit) and leaves the base.
        expect_status "$n/0,0" "$out" remove 0
        base_reg=$(printf %x $((0x200 + 2 * n)))
        expect_equal "$n/0,0: every other MTRR and /proc/mtrr as at the start" \
            "$(guest_block "$out" machine.start | grep -v "^msr [0-9]* $base_reg ")" \
            "$(guest_block "$out" machine.removed | grep -v "^msr [0-9]* $base_reg ")"
    fi

    # FRAME: the frame buffer's register (the standard VGA's is register 0,
    # prefetchable) with its sysfs size; the adapter's registers untouched
    resource=$(guest_block "$out" display | awk '$1 == "resource" && $2 == 0 { print $3, $4 }')
    read -r first last <<<"$resource"
    expect_status "FRAME" "$out" frame 0
    frame=$(guest_block "$out" machine.frame)
    n=$(variable_from_proc_mtrr "$frame" | awk -v b="$(printf %X $((first)))" '$2 == b && $4 == "WC" { print $1 }')
    if [ -z "$n" ] || [ -z "$first" ]; then
        check_fail "FRAME: /proc/mtrr lists no WC range at the frame buffer [$resource]"
        m_proc_mtrr "$frame" | sed 's/^/    | /' >&2
    else
        expect_range_everywhere "FRAME" "$frame" "$n" $((first)) $((last - first + 1)) 1 "$width"
        expect_screen_agrees "the screen after FRAME" "$out" screen.frame machine.frame
        # the firmware's UC range 0 (the PCI hole) covers the new WC range
        expect_match "the screen after FRAME: range $n marked as covered" \
            "$(guest_block "$out" screen.frame)" "^$n:.* MB  stays UC: range [0-9]+\$"
    fi
    expect_equal "P: the frame buffer's sysfs base and size" \
        "** Framebuffer Startadr : $(printf '%08X,%dMB' $((first)) $(((last - first + 1) >> 20)))" \
        "$(guest_block "$out" p out | sed -n 12p | cut -c40- | sed 's/ *$//')"
    marks=$(awk '/ @0x3c <- 0xa5$/ { inside = 1; print "mark"; next }
        / @0x3c <- 0x5a$/ { print "mark"; exit }
        inside { print }' "$out.pci")
    expect_equal "P and FRAME: QEMU's trace holds the two marks" "2" "$(grep -c '^mark$' <<<"$marks")"
    expect_equal "P and FRAME write no configuration register (QEMU's trace)" "" "$(grep -v '^mark$' <<<"$marks")"
    expect_equal "FRAME: every byte of the adapter's configuration space as before" \
        "$(guest_block "$out" config.before_frame)" "$(guest_block "$out" config.after_frame)"
    [ "$(guest_block "$out" config.before_frame | wc -w)" -ge 256 ] ||
        check_fail "FRAME: the adapter's configuration space was not read"

    # S1 and R1 on QEMU's i440FX (a Natoma): item 1, read-around-write,
    # is bit 0 of register 53h, written through the bridge's config file
    # I: every function sysfs lists, each register with the kernel's size
    # where the register holds the region the kernel lists for it
    expect_status "I" "$out" list 0
    expect_equal "I: the functions and registers as sysfs lists them" \
        "$(guest_block "$out" pci.functions | expected_list | awk '
            # FRAME: the first display adapter'"'"'s first prefetchable register
            / class 030000$/ && !seen { adapter = 1; seen = 1; print; next }
            !/^ / { adapter = 0 }
            adapter && /prefetchable/ { $0 = $0 " FRAME"; adapter = 0 }
            { print }')" "$(guest_block "$out" list out)"
    expect_equal "I: no configuration space changed" \
        "$(guest_block "$out" pci.before)" "$(guest_block "$out" pci.after)"
    if [ -n "$(guest_block "$out" pci.lspci)" ]; then
        expect_equal "I: the functions lspci -n lists" \
            "$(guest_block "$out" pci.lspci | awk '{ sub(/:$/, "", $2); print toupper($1 " " $3) " class " toupper($2) }')" \
            "$(guest_block "$out" list out | grep -v '^ ' | sed 's/\(class ....\)../\1/')"
    fi

    bytes() { guest_block "$out" "$1" | tr -s ' \n' '\n' | sed '/^$/d'; }
    before=$(bytes bridge.before)
    expect_equal "S1: item 1 is off at the start" "1) Read-Around-Write        : off" \
        "$(guest_block "$out" screen.start out | sed -n 5p | cut -c1-39 | sed 's/ *$//')"
    expect_status "S1" "$out" s1 0
    expect_equal "S1: the bridge's register 53h gains bit 0, nothing else changes" \
        "$(mapfile -t b <<<"$before"; b[0x53]=$(printf %02x $((16#${b[0x53]:-0} | 1))); printf '%s\n' "${b[@]}")" \
        "$(bytes bridge.s1)"
    expect_equal "S1: the screen shows item 1 on" "1) Read-Around-Write        : on" \
        "$(guest_block "$out" screen.s1 out | sed -n 5p | cut -c1-39 | sed 's/ *$//')"
    expect_status "R1" "$out" r1 0
    expect_equal "R1: the bridge's configuration space as at the start" "$before" "$(bytes bridge.r1)"

    # What has no kernel interface, or names a register, is refused
    for cmd in V V:UC C0000,32K:WC A0000,64K:UC M Moff; do
        expect_refused "$cmd" "$out" "refused:$cmd" 14 "interface.*refused"
    done
    expect_refused "3/50000000,16M:WC" "$out" "refused:3/50000000,16M:WC" 15 "leave out n/"
    expect_equal "the refused commands changed no MTRR and nothing in /proc/mtrr" \
        "$(guest_block "$out" machine.before_refusals)" "$(guest_block "$out" machine.after_refusals)"

    # The kernel's count: a range given twice is written once, n/0,0 ends it
    n=$(guest_note "$out" twice_reg)
    expect_status "50000000,16M:WC" "$out" twice.first 0
    expect_status "50000000,16M:WC again" "$out" twice.again 0
    expect_match "50000000,16M:WC again: it names the range that holds it" \
        "$(guest_block "$out" twice.again err)" \
        "^memtap: 50000000\\.\\.50FFFFFF \\(WC\\): variable range $n \\(WC\\) already holds it, nothing written\$"
    expect_match "50000000,16M:WC twice: the kernel counts one reference" \
        "$(m_proc_mtrr "$(guest_block "$out" machine.twice)")" "^reg0*$n: base=0x050000000 .*count=1: write-combining\$"
    expect_status "$n/0,0 after 50000000,16M:WC twice" "$out" twice.off 0
    expect_equal "$n/0,0 after 50000000,16M:WC twice: the range is gone" "" \
        "$(m_proc_mtrr "$(guest_block "$out" machine.twice_off)" | grep 'base=0x050000000')"
    n=$(guest_note "$out" held_reg)
    expect_refused "$n/0,0 on a range held twice" "$out" held.off 22 \
        "^Variable range $n is still held \\(count 1\\): one reference dropped"
    expect_match "$n/0,0 on a range held twice: it stays, held once" \
        "$(m_proc_mtrr "$(guest_block "$out" machine.held_off)")" "^reg0*$n: base=0x050000000 .*count=1: write-combining\$"
    expect_match "$n/0,0 on a range held twice: processor 1 still has it" \
        "$(m_msr "$(guest_block "$out" machine.held_off)" 1 "$(printf %x $((0x201 + 2 * n)))")" "800\$"

    # Inside the firmware's UC range: the notice, status 0
    firmware=$(variable_from_proc_mtrr "$(guest_block "$out" machine.start)" | awk '$4 == "UC" && $2 == "80000000" { print $1 }')
    expect_status "C0000000,16M" "$out" covered 0
    expect_match "C0000000,16M inside the firmware's UC range: the notice" "$(guest_block "$out" covered err)" \
        "^memtap: C0000000\\.\\.C0FFFFFF \\(variable range [0-9]+, WC\\) stays UC: variable range $firmware \\(UC\\) covers it\$"
    expect_match "FRAME inside the firmware's UC range: the notice" "$(guest_block "$out" frame err)" \
        "stays UC: variable range $firmware \\(UC\\) covers it\$"

    # Numbers above 4 GB
    expect_status "5G,1G" "$out" above.5g 0
    expect_status "4G,1G" "$out" above.4g 0
    above=$(variable_from_proc_mtrr "$(guest_block "$out" machine.above)")
    expect_match "5G,1G: a WC range at 5 GB" "$above" "^[0-9]+ 140000000 17FFFFFFF WC\$"
    expect_match "4G,1G: a WC range at 4 GB" "$above" "^[0-9]+ 100000000 13FFFFFFF WC\$"

    # Reserved bits in processor 1's valid pair 0 differ in nothing
    expect_equal "the reserved bits were written into processor 1's base 0" \
        "$(printf '%016x' $((0x$(guest_note "$out" reserved_old) | 0xf00)))" "$(guest_note "$out" reserved_new)"
    expect_status "reserved bits in processor 1's pair 0" "$out" screen.reserved 0
    expect_equal "reserved bits in processor 1's pair 0: no message" "" "$(guest_block "$out" screen.reserved err)"

    # A range above 4 GB is shown whole
    expect_status "the screen with a range above 4 GB" "$out" screen.high 0
    expect_screen_agrees "the screen with a range above 4 GB" "$out" screen.high machine.high
    expect_match "the range above 4 GB with its full address and size" \
        "$(variable_from_screen "$(guest_block "$out" screen.high out)")" "^[0-9] 100000000 13FFFFFFF WB 4096 5120\$"
    expect_status "--type-of above 4 GB" "$out" typeof.high 0
    expect_status "--json --type-of above 4 GB" "$out" json.high 0
    guest_block "$out" json.high out >"$work/json.high"
    guest_block "$out" typeof.high out >"$work/typeof.high"
    expect_equal "--json --type-of above 4 GB: the parts of --type-of" "" \
        "$(python3 "$json_check" parts "$work/json.high" "$work/typeof.high" 2>&1)"
    high=$(variable_from_screen "$(guest_block "$out" screen.high out)" | awk '$2 == "100000000" { print $1 }')
    expect_match "--type-of: the PAT note where 277h holds a WC entry (Linux's entry 1)" \
        "$(guest_block "$out" typeof.high out)" "write-combining mapping inside a UC range"
    expect_equal "--type-of above 4 GB: the range, its type and its register, for both queries" \
        "$(printf '100000000..13FFFFFFF: WB  variable %s\n' "$high" "$high")" \
        "$(guest_block "$out" typeof.high out | grep -v 'page attributes (PAT)\|write-combining mapping')"

    # Processor 1's 259h differs from processor 0's: the screen shows
    # processor 0's, a message names the register and both values
    old=$(guest_note "$out" differ_old) new=$(guest_note "$out" differ_new)
    expect_screen_agrees "the screen with processor 1's 259h different" "$out" screen.differ machine.differ
    expect_status "a difference between the processors" "$out" screen.differ 78
    expect_match "a difference between the processors: the message" "$(guest_block "$out" screen.differ err)" \
        "^memtap: processor 1 differs: 259h = ${new^^} \\(processor 0: ${old^^}\\)\$"
    expect_equal "a difference between the processors: one message" 1 \
        "$(guest_block "$out" screen.differ err | grep -c .)"
    expect_status "--json with processor 1's 259h different" "$out" json.differ 78
    expect_json "--json with processor 1's 259h different" "$out" json.differ machine.differ screen.differ
    expect_equal "--json: differences names processor 1's 259h and both values" \
        "[{\"processor\":1,\"register\":601,\"value\":\"${new^^}\",\"processor_0\":\"${old^^}\"}]" \
        "$(guest_block "$out" json.differ out | jq -c .differences)"

    # W with QEMU's standard VGA: four lines of figures (the emulator's
    # speed, no model), and the memory it wrote as it was
    expect_status "W" "$out" w 0
    expect_equal "W: four lines, each with its address, type and figure" 4 \
        "$(guest_block "$out" w out | grep -cE '^(Text memory   000B9000|Frame buffer  [0-9A-F]{8}) (UC|WC|WT|WP|WB)(, mapped (UC-|WC))?  (REP STOSD|MOV      ) +[0-9]+\.[0-9] MB/s$')"
    expect_equal "W: the text memory and the frame buffer's block as they were" \
        "$(guest_block "$out" w.before out)" "$(guest_block "$out" w.after out)"
    block=$(guest_block "$out" w.after out | sed -n 's/^frame block \([0-9A-F]*\) [0-9a-f]\{32\}$/\1/p')
    expect_match "W: both checksums read, the frame buffer's at the block W wrote" \
        "$(guest_block "$out" w out)" "^Frame buffer  0*${block:-none} "
    # A WC range for the frame buffer: the firmware's UC range over the PCI
    # hole may cover it; W's type is what --type-of gives the block
    expect_status "W with a write-combining range for the frame buffer" "$out" w.wc 0
    wc_type=$(guest_block "$out" w.wc out | sed -n 's/^[0-9A-F]*\.\.[0-9A-F]*: \([A-Z?]*\) .*/\1/p')
    expect_equal "W with a write-combining range: the frame buffer's type as --type-of gives it" \
        "${wc_type:-none} ${wc_type:-none}" \
        "$(guest_block "$out" w.wc out | sed -n 's/^Frame buffer  [0-9A-F]\{8\} \([A-Z?]*\)[ ,].*/\1/p' | tr '\n' ' ' | sed 's/ $//')"

    # Rights and the msr module
    expect_status "an unprivileged run" "$out" unprivileged 77
    expect_equal "an unprivileged run: no screen" "" "$(guest_block "$out" unprivileged out)"
    expect_equal "an unprivileged run: one line" 1 "$(guest_block "$out" unprivileged err | grep -c .)"
    expect_match "an unprivileged run: it names the right needed" "$(guest_block "$out" unprivileged err)" \
        "root|CAP_SYS_RAWIO"
    expect_status "rmmod msr" "$out" rmmod 0
    expect_status "without the msr module" "$out" no_msr 69
    expect_equal "without the msr module: no screen" "" "$(guest_block "$out" no_msr out)"
    expect_match "without the msr module: it says to load it" "$(guest_block "$out" no_msr err)" \
        "modprobe msr"
fi

if ((amd_ok)); then
    out=$work/amd.out
    expect_readers_agree "AMD: at the start" "$out" machine.start
    expect_status "AMD: the status screen" "$out" screen.start 0
    expect_screen_agrees "AMD: the status screen" "$out" screen.start machine.start
    expect_status "AMD: --json" "$out" json.start 0
    expect_json "AMD: --json" "$out" json.start machine.start screen.start
    # The processor line: the model and stepping (the identification's,
    # as for any processor it does not name) of the AMD processor
    model=$(guest_block "$out" processor | sed -n 's/^model\t*: //p')
    stepping=$(guest_block "$out" processor | sed -n 's/^stepping\t*: //p')
    expect_match "AMD: the processor line shows model $model, stepping $stepping" \
        "$(guest_block "$out" screen.start out | sed -n 3p | cut -c40-)" "Model:$((model & 15)), Step:$stepping\$"
fi

if ((nopat_ok)); then
    out=$work/nopat.out
    pat=$(guest_block "$out" pat out)
    expect_match "nopat: 277h read" "$pat" "^[0-9a-f]{16}\$"
    wc=0
    for ((i = 0; i < 8; i++)); do
        (((16#${pat:-0} >> (8 * i) & 7) == 1)) && wc=1
    done
    expect_equal "nopat: 277h holds no WC entry" 0 "$wc"
    expect_status "nopat: --type-of" "$out" typeof 0
    expect_equal "nopat: --type-of has no PAT note" "000A0000..000BFFFF: UC  fixed 259h" \
        "$(guest_block "$out" typeof out)"
fi

if ((ppro_ok)); then
    out=$work/ppro.out
    width=$(guest_block "$out" processor | sed -n 's/^address sizes.*: \([0-9]*\) bits physical.*/\1/p')
    width=${width:-36}
    expect_equal "Pentium Pro: the kernel's processor" "Pentium Pro" \
        "$(guest_block "$out" processor | sed -n 's/^model name\t*: //p')"
    expect_readers_agree "Pentium Pro: at the start" "$out" machine.start
    expect_status "Pentium Pro: the status screen" "$out" screen.start 0
    expect_screen_agrees "Pentium Pro: the status screen" "$out" screen.start machine.start
    expect_equal "Pentium Pro: the processor line" "PPro, Model:1, Step:9" \
        "$(guest_block "$out" screen.start out | sed -n 3p | cut -c40- | sed 's/^ *//; s/ *$//')"
    expect_equal "Pentium Pro: no message" "" "$(guest_block "$out" screen.start err)"

    expect_status "Pentium Pro: 40000000,16M:WC" "$out" add 0
    n=$(guest_note "$out" added_reg)
    if [ -z "$n" ]; then
        check_fail "Pentium Pro: 40000000,16M:WC: /proc/mtrr lists no range at 40000000"
    else
        expect_range_everywhere "Pentium Pro: 40000000,16M:WC" "$(guest_block "$out" machine.added)" "$n" \
            $((0x40000000)) $((16 << 20)) 1 "$width"
        expect_screen_agrees "Pentium Pro: the screen after 40000000,16M:WC" "$out" screen.added machine.added
        expect_status "Pentium Pro: $n/0,0" "$out" remove 0
        base_reg=$(printf %x $((0x200 + 2 * n)))
        expect_equal "Pentium Pro: $n/0,0: every other MTRR and /proc/mtrr as at the start" \
            "$(guest_block "$out" machine.start | grep -v "^msr [0-9]* $base_reg ")" \
            "$(guest_block "$out" machine.removed | grep -v "^msr [0-9]* $base_reg ")"
    fi

    bytes() { guest_block "$out" "$1" | tr -s ' \n' '\n' | sed '/^$/d'; }
    before=$(bytes bridge.before)
    expect_status "Pentium Pro: S1" "$out" s1 0
    expect_equal "Pentium Pro: S1: the bridge's register 53h gains bit 0, nothing else changes" \
        "$(mapfile -t b <<<"$before"; b[0x53]=$(printf %02x $((16#${b[0x53]:-0} | 1))); printf '%s\n' "${b[@]}")" \
        "$(bytes bridge.s1)"
    expect_equal "Pentium Pro: S1: the screen shows item 1 on" "1) Read-Around-Write        : on" \
        "$(guest_block "$out" screen.s1 out | sed -n 5p | cut -c1-39 | sed 's/ *$//')"
    expect_status "Pentium Pro: R1" "$out" r1 0
    expect_equal "Pentium Pro: R1: the bridge's configuration space as at the start" "$before" "$(bytes bridge.r1)"

    for cmd in V C0000,32K:WC M; do
        expect_refused "Pentium Pro: $cmd" "$out" "refused:$cmd" 14 "interface.*refused"
    done
    expect_equal "Pentium Pro: the refused commands changed no MTRR and nothing in /proc/mtrr" \
        "$(guest_block "$out" machine.before_refusals)" "$(guest_block "$out" machine.after_refusals)"
fi

if ((ppro7_ok)); then
    out=$work/ppro7.out
    expect_equal "Pentium Pro stepping 7: the kernel's stepping" 7 \
        "$(guest_block "$out" processor | sed -n 's/^stepping\t*: //p')"
    expect_refused "Pentium Pro stepping 7: E0200000,2M" "$out" erratum11 11 "^Pentium Pro up to stepping 7: a variable range must start on a 4 MB boundary$"
    expect_refused "Pentium Pro stepping 7: 70000000,1M:WC" "$out" erratum12 12 "^Pentium Pro up to stepping 7: no WC or WB at 70000000\\.\\.7003FFFF \\(hangs\\)$"
    expect_equal "Pentium Pro stepping 7: the errata refusals changed no MTRR and nothing in /proc/mtrr" \
        "$(guest_block "$out" machine.before)" "$(guest_block "$out" machine.after)"
    expect_equal "Pentium Pro stepping 7: the kernel was asked nothing (no new mtrr: line in its log)" "" \
        "$(grep -vxF -f <(guest_block "$out" kernel_log.before) <(guest_block "$out" kernel_log.after) | grep 'mtrr: ')"
fi

check_finish
