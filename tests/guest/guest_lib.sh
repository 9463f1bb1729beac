# Shell functions of the guest test: build the initramfs, boot it, take the
# serial console's report apart and hold memtap's screen against what the
# independent readers saw. Sourced by guest_test.sh.

GUEST_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$GUEST_DIR/../support/checks.sh"

guest_die() {
    echo "FAIL: $*" >&2
    exit 1
}

# guest_skip REASON: this machine cannot run the guest at all
guest_skip() {
    echo "SKIP: $*"
    exit 77
}

# guest_require COMMAND PACKAGE: a missing tool fails the test
guest_require() {
    command -v "$1" >/dev/null 2>&1 || guest_die "$1 is missing (Debian package $2; scripts/deps test installs it)"
}

# guest_boot DIR NAME CPU OUT [ARGS [QEMU]]: boots DIR/vmlinuz with
# DIR/initramfs.gz on processor model CPU of QEMU's system emulator QEMU
# (qemu-system-x86_64 unless named), the steps of boot NAME, with the
# kernel's command line ARGS added; the serial console goes to
# OUT (CR LF as LF, without the firmware's escape sequences), QEMU's own
# messages to OUT.log, its trace of PCI configuration writes to OUT.pci.
# Fails unless the steps ran to their end.
GUEST_SECONDS=${GUEST_SECONDS:-240}
guest_boot() {
    local dir=$1 name=$2 cpu=$3 out=$4 args=${5:-} qemu=${6:-qemu-system-x86_64} status=0 start end
    start=$(date +%s%N)
    # The pc machine (i440FX, a Natoma host bridge) with the standard VGA,
    # whose frame buffer is its register 0
    timeout -k 5 "$GUEST_SECONDS" "$qemu" -M pc -accel tcg -cpu "$cpu" -smp 2 -m 256 \
        -nographic -no-reboot -nic none -vga std \
        -kernel "$dir/vmlinuz" -initrd "$dir/initramfs.gz" \
        -append "console=ttyS0 quiet loglevel=3 panic=-1 guest_boot=$name${args:+ $args}" \
        -trace pci_cfg_write -D "$out.pci" \
        </dev/null >"$out.raw" 2>"$out.log" || status=$?
    end=$(date +%s%N)
    tr -d '\r' <"$out.raw" | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1bc//g' >"$out"
    echo "boot $name ($cpu): $(((end - start) / 1000000)) ms" >>"$out.log"
    if [ "$status" -ne 0 ] || ! grep -q '^@@ done' "$out"; then
        echo "the $name boot ($cpu) did not run its steps to the end (QEMU status $status, 124: the time limit of ${GUEST_SECONDS}s)" >&2
        echo "its last console lines:" >&2
        tail -n 25 "$out" | sed 's/^/    | /' >&2
        sed 's/^/    qemu: /' "$out.log" >&2
        return 1
    fi
}

# guest_block OUT NAME [PART]: what step NAME printed, without the
# kernel's lines: both streams, standard output first (PART all, the
# default), or only its standard output (out) or standard error (err)
guest_block() {
    awk -v begin="@@ begin $2" -v end="@@ end $2 status=" -v part="${3:-all}" '
        $0 == begin { inside = 1; stream = "out"; next }
        inside && index($0, end) == 1 { exit }
        inside && $0 == "@@ stderr" { stream = "err"; next }
        inside && !/^\[ *[0-9]+\.[0-9]+\] / && (part == "all" || part == stream) { print }' "$1"
}

# guest_status OUT NAME: the exit status of step NAME
guest_status() {
    awk -v end="@@ end $2 status=" 'index($0, end) == 1 { print substr($0, length(end) + 1); exit }' "$1"
}

# guest_note OUT NAME: a fact that the steps noted
guest_note() {
    awk -v note="@@ note $2 " 'index($0, note) == 1 { print substr($0, length(note) + 1); exit }' "$1"
}

# ------------------------------------------------- what the readers saw
# m_msr MACHINE CPU REGISTER: the value the MSR reader read (16 digits)
m_msr() {
    awk -v cpu="$2" -v reg="$3" '$1 == "msr" && $2 == cpu && $3 == reg { print $4 }' <<<"$1"
}

# m_cpus MACHINE: the processors whose registers were read
m_cpus() {
    awk '$1 == "msr" { print $2 }' <<<"$1" | uniq
}

# m_cpu MACHINE CPU: processor CPU's registers, "REGISTER VALUE"
m_cpu() {
    awk -v cpu="$2" '$1 == "msr" && $2 == cpu { print $3, $4 }' <<<"$1"
}

# m_proc_mtrr MACHINE: the lines of /proc/mtrr
m_proc_mtrr() {
    sed -n 's/^mtrr //p' <<<"$1"
}

# type_name NUMBER: the screen's name of a memory type
type_name() {
    case $1 in
        0) echo UC ;; 1) echo WC ;; 4) echo WT ;; 5) echo WP ;; 6) echo WB ;; *) echo '??' ;;
    esac
}

# variable_from_msrs MACHINE CPU WIDTH: every valid variable range of
# processor CPU as "n BASE LAST TYPE BASE_MB END_MB", from both halves of
# base and mask and the physical address width WIDTH
variable_from_msrs() {
    local machine=$1 cpu=$2 width=$3 n base mask all first last
    all=$(((1 << width) - 1))
    for ((n = 0; ; n++)); do
        base=$(m_msr "$machine" "$cpu" "$(printf %x $((0x200 + 2 * n)))")
        mask=$(m_msr "$machine" "$cpu" "$(printf %x $((0x201 + 2 * n)))")
        [ -n "$base" ] && [ -n "$mask" ] || break
        ((16#$mask >> 11 & 1)) || continue
        first=$((16#$base & all & ~0xFFF))
        last=$((first | (all & ~(16#$mask & ~0xFFF))))
        printf '%d %X %X %s %d %d\n' "$n" "$first" "$last" "$(type_name $((16#$base & 0xFF)))" \
            $((first >> 20)) $(((last + 1) >> 20))
    done
}

# variable_from_screen SCREEN: the variable ranges that the screen lists,
# in the same form
# (a covered range's mark after the line is left out)
variable_from_screen() {
    sed -n '/Variable memory attributes/,$p' <<<"$1" |
        sed -n 's/^\([0-9]\):\([0-9A-F]*\)\.\.\([0-9A-F]*\): \(..\) *\([0-9]*\) MB \.\. *\([0-9]*\) MB\(  stays ..: range [0-9]*\)\? *$/\1 \2 \3 \4 \5 \6/p' |
        while read -r n first last type from to; do
            printf '%d %X %X %s %d %d\n' "$n" $((16#$first)) $((16#$last)) "$type" "$from" "$to"
        done
}

# variable_from_proc_mtrr MACHINE: /proc/mtrr's ranges as "n BASE LAST TYPE"
variable_from_proc_mtrr() {
    m_proc_mtrr "$1" |
        sed -n 's/^reg\([0-9]*\): base=0x\([0-9a-f]*\) *( *[0-9]*MB), size= *\([0-9]*\)\([KM]\)B, count=[0-9]*: \(.*\)$/\1 \2 \3 \4 \5/p' |
        while read -r n base size unit type; do
            [ "$unit" = M ] && size=$((size << 20)) || size=$((size << 10))
            case $type in
                uncachable) type=UC ;; write-combining) type=WC ;; write-through) type=WT ;;
                write-protect) type=WP ;; write-back) type=WB ;; *) type='??' ;;
            esac
            printf '%d %X %X %s\n' $((10#$n)) $((16#$base)) $((16#$base + size - 1)) "$type"
        done
}

# The fixed-range registers and the first address of each (its eight
# sub-ranges follow at the size given).
FIXED_REGISTERS="250:00000:10000 258:80000:4000 259:A0000:4000 268:C0000:1000 269:C8000:1000
26a:D0000:1000 26b:D8000:1000 26c:E0000:1000 26d:E8000:1000 26e:F0000:1000 26f:F8000:1000"

# fixed_from_msrs MACHINE CPU: the 88 sub-ranges as "ADDRESS TYPE"
fixed_from_msrs() {
    local entry reg first size value i
    for entry in $FIXED_REGISTERS; do
        IFS=: read -r reg first size <<<"$entry"
        value=$(m_msr "$1" "$2" "$reg")
        for ((i = 0; i < 8; i++)); do
            printf '%08X %s\n' $((16#$first + i * 16#$size)) "$(type_name $((16#${value:-0} >> (8 * i) & 0xFF)))"
        done
    done
}

# fixed_from_screen SCREEN: the same sub-ranges as the screen's map shows
# them, whichever layout it takes: entries "FIRST..LAST: TT" over a run of
# sub-ranges, or rows "FIRST SIZE: TT TT .. TT" of one register each
fixed_from_screen() {
    local entry reg first size
    {
        sed -n '/Memory attributes in the range/,/Variable memory attributes/p' <<<"$1" |
            grep -oE '[0-9A-F]{8}\.\.[0-9A-F]{8}: [A-Z?]{2}|[0-9A-F]{8} +[0-9]+K:( [A-Z?]{2}){8}' |
            sed 's/^\([0-9A-F]*\)\.\.\([0-9A-F]*\): /run \1 \2 /; s/^\([0-9A-F]*\) *\([0-9]*\)K:/row \1 \2/'
        for entry in $FIXED_REGISTERS; do
            IFS=: read -r reg first size <<<"$entry"
            echo "sub $first $size"
        done
    } | awk '
        function hex(s,    v, i) {
            v = 0
            for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", toupper(substr(s, i, 1))) - 1
            return v
        }
        $1 == "run" { runs++; lo[runs] = hex($2); hi[runs] = hex($3); rtype[runs] = $4 }
        $1 == "row" {
            rows++; rbase[rows] = hex($2); rstep[rows] = $3 * 1024
            for (i = 0; i < 8; i++) rtypes[rows, i] = $(4 + i)
        }
        $1 == "sub" {
            for (i = 0; i < 8; i++) {
                a = hex($2) + i * hex($3); t = "(none)"
                for (r = 1; r <= runs; r++) if (lo[r] <= a && a <= hi[r]) t = rtype[r]
                for (r = 1; r <= rows; r++)
                    if (a >= rbase[r] && a < rbase[r] + 8 * rstep[r] && (a - rbase[r]) % rstep[r] == 0)
                        t = rtypes[r, (a - rbase[r]) / rstep[r]]
                printf "%08X %s\n", a, t
            }
        }'
}

# screen_value SCREEN LABEL: what follows "LABEL ... :" on the screen
screen_value() {
    sed -n "s/.*$2 *: \([^ ]*\).*/\1/p" <<<"$1" | head -n 1
}

# expect_status WHAT OUT STEP STATUS
expect_status() {
    local status
    status=$(guest_status "$2" "$3")
    if [ "$status" == "$4" ]; then
        check_pass
    else
        check_fail "$1: step $3 ended with status [$status], not $4; it printed"
        guest_block "$2" "$3" | sed 's/^/    | /' >&2
    fi
}

# expect_refused WHAT OUT STEP STATUS PATTERN: the step ended with STATUS
# and a line that matches PATTERN (extended regex) said why
expect_refused() {
    local status
    status=$(guest_status "$2" "$3")
    if [ "$status" == "$4" ] && guest_block "$2" "$3" | grep -qE -- "$5"; then
        check_pass
    else
        check_fail "$1: step $3 ended with status [$status], not $4 with a line matching [$5]; it printed"
        guest_block "$2" "$3" | sed 's/^/    | /' >&2
    fi
}

# expect_screen_agrees WHAT OUT SCREEN_STEP MACHINE_STEP: the status screen
# shows processor 0's default type, enable bits, fixed-range map and every
# variable range as the MSR reader read them, and the variable ranges as
# /proc/mtrr lists them
expect_screen_agrees() {
    local what=$1 out=$2 screen machine width def
    screen=$(guest_block "$out" "$3" out)
    machine=$(guest_block "$out" "$4")
    if ! grep -q 'Variable memory attributes' <<<"$screen"; then
        check_fail "$what: step $3 drew no status screen; it printed"
        sed 's/^/    | /' <<<"$screen" >&2
        return
    fi
    width=$(guest_block "$out" processor | sed -n 's/^address sizes.*: \([0-9]*\) bits physical.*/\1/p')
    def=$((16#$(m_msr "$machine" 0 2ff)))
    expect_equal "$what: the default type" "$(type_name $((def & 0xFF)))" "$(screen_value "$screen" "Default Memory Type")"
    expect_equal "$what: MTRRs on or off (2FFh bit 11)" "$( ((def >> 11 & 1)) && echo on || echo off)" \
        "$(screen_value "$screen" "MTRRs")"
    expect_equal "$what: fixed ranges on or off (2FFh bit 10)" "$( ((def >> 10 & 1)) && echo on || echo off)" \
        "$(screen_value "$screen" "Fix Range Register")"
    expect_equal "$what: the fixed-range map, sub-range by sub-range" "$(fixed_from_msrs "$machine" 0)" \
        "$(fixed_from_screen "$screen")"
    expect_equal "$what: the variable ranges as processor 0's MSRs hold them" \
        "$(variable_from_msrs "$machine" 0 "${width:-36}")" "$(variable_from_screen "$screen")"
    expect_equal "$what: the variable ranges as /proc/mtrr lists them" \
        "$(variable_from_proc_mtrr "$machine")" "$(variable_from_screen "$screen" | cut -d' ' -f1-4)"
}

# expect_readers_agree WHAT OUT MACHINE_STEP: the MSR reader and /proc/mtrr
# see the same variable ranges, and every processor holds processor 0's
# MTRRs (the harness's own check: it needs no memtap)
expect_readers_agree() {
    local what=$1 machine width cpu
    machine=$(guest_block "$2" "$3")
    width=$(guest_block "$2" processor | sed -n 's/^address sizes.*: \([0-9]*\) bits physical.*/\1/p')
    expect_equal "$what: the MSR reader's variable ranges are /proc/mtrr's" \
        "$(variable_from_proc_mtrr "$machine")" "$(variable_from_msrs "$machine" 0 "${width:-36}" | cut -d' ' -f1-4)"
    for cpu in $(m_cpus "$machine"); do
        expect_equal "$what: processor $cpu holds processor 0's MTRRs" "$(m_cpu "$machine" 0)" "$(m_cpu "$machine" "$cpu")"
    done
    [ "$(m_cpus "$machine" | wc -l)" -eq 2 ] || check_fail "$what: the MSR reader did not read two processors"
}

