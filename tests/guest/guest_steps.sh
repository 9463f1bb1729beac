# The steps of each boot, sourced by the guest's /init (busybox sh, as
# root). They run memtap and the independent readers and report what they
# saw, each report a block between "@@ begin NAME" and "@@ end NAME
# status=N"; guest_test.sh checks the blocks on the host.

# block NAME COMMAND...: COMMAND's standard output as block NAME, then
# after "@@ stderr" its standard error, if it wrote any, and its exit status
block() {
    local name=$1 status
    shift
    echo "@@ begin $name"
    "$@" 2>/tmp/stderr
    status=$?
    if [ -s /tmp/stderr ]; then
        echo "@@ stderr"
        cat /tmp/stderr
    fi
    echo "@@ end $name status=$status"
}

# memtap_host ARGS...: memtap on this machine, no input; a run that hangs
# is ended after a minute (status 137) and the steps go on
memtap_host() {
    timeout -s KILL 60 memtap --host "$@" </dev/null
}

# msr_read CPU REGISTER: the register (a hexadecimal number) of processor
# CPU as 16 hexadecimal digits, read from the msr device at the register's
# number; "fault" where the processor refuses it (EIO)
msr_read() {
    local value
    value=$(dd if=/dev/cpu/$1/msr bs=8 count=1 skip=$((0x$2)) iflag=skip_bytes 2>/dev/null |
        od -An -tx8 | tr -d ' ')
    echo "${value:-fault}"
}

# msr_write CPU REGISTER VALUE: VALUE (16 hexadecimal digits) into the
# register of processor CPU, lowest byte first
msr_write() {
    local bytes
    bytes=$(echo "$3" | sed 's/../& /g' | awk '{ for (i = NF; i > 0; i--) printf "\\x%s", $i }')
    printf "$bytes" | dd of=/dev/cpu/$1/msr bs=8 count=1 seek=$((0x$2)) oflag=seek_bytes conv=notrunc 2>/dev/null
}

# mtrr_registers CPU: the numbers of every MTRR of processor CPU: MTRRcap,
# MTRRdefType, the eleven fixed-range registers and the variable pairs
# that MTRRcap counts
mtrr_registers() {
    local count i
    count=$((0x$(msr_read "$1" fe) & 0xff))
    echo fe 2ff 250 258 259 268 269 26a 26b 26c 26d 26e 26f
    i=0
    while [ "$i" -lt "$count" ]; do
        printf '%x %x\n' $((0x200 + 2 * i)) $((0x201 + 2 * i))
        i=$((i + 1))
    done
}

# machine: every MTRR of every processor ("msr CPU REGISTER VALUE") and
# /proc/mtrr ("mtrr LINE")
machine() {
    local cpu reg
    for cpu in $(ls /dev/cpu | sort -n); do
        [ -e "/dev/cpu/$cpu/msr" ] || continue
        for reg in $(mtrr_registers "$cpu"); do
            echo "msr $cpu $reg $(msr_read "$cpu" "$reg")"
        done
    done
    sed 's/^/mtrr /' /proc/mtrr
}

# processor: what the kernel says of the processors
processor() {
    grep -c '^processor' /proc/cpuinfo
    grep -m6 -E '^(vendor_id|cpu family|model|model name|stepping|address sizes)' /proc/cpuinfo
}

# display: the first display adapter (PCI class 03h): "device ADDRESS" and
# its sysfs resource file ("resource N START END FLAGS")
display() {
    local dev
    for dev in /sys/bus/pci/devices/*; do
        case $(cat "$dev/class") in
            0x03*)
                echo "device ${dev##*/}"
                awk '{ print "resource " NR - 1, $0 }' "$dev/resource"
                return 0
                ;;
        esac
    done
    return 1
}

# display_dir: the sysfs folder of the first display adapter
display_dir() {
    local dev
    for dev in /sys/bus/pci/devices/*; do
        case $(cat "$dev/class") in
            0x03*)
                echo "$dev"
                return 0
                ;;
        esac
    done
    return 1
}

# w_memory: what W writes, as checksums: the VGA text memory
# (B8000h..BFFFFh, read through /dev/mem) and the 4 KB block 256 KB into
# the display adapter's frame buffer (its first region), a word at a time
# through devmem's mapping (read() of /dev/mem stops at the end of RAM)
w_memory() {
    local dir start offset=0
    echo "text $(dd if=/dev/mem bs=4096 skip=184 count=8 2>/dev/null | md5sum | cut -d' ' -f1)"
    dir=$(display_dir) || return 1
    read -r start _ <"$dir/resource"
    start=$((start + 0x40000))
    printf 'frame block %X ' "$start"
    while [ "$offset" -lt 4096 ]; do
        devmem $((start + offset)) 32 || return 1
        offset=$((offset + 4))
    done | md5sum | cut -d' ' -f1
}

# w_write_combining: W with a write-combining range for the frame buffer
# through /proc/mtrr (its first region, 16 MB or less), and --type-of for
# W's block; the range removed after
w_write_combining() {
    local start end size n
    read -r start end _ <"$(display_dir)/resource"
    size=$((end - start + 1))
    [ "$size" -gt $((0x1000000)) ] && size=$((0x1000000))
    printf 'base=0x%x size=0x%x type=write-combining\n' "$start" "$size" >/proc/mtrr || return 1
    memtap_host W
    memtap_host "--type-of=$(printf %X $((start + 0x40000)))"
    n=$(mtrr_reg "$(printf '0x%09x' "$start")")
    [ -n "$n" ] && echo "disable=$n" >/proc/mtrr
}

# config: every byte of the display adapter's configuration space
config() {
    od -An -tx1 -v "$(display_dir)/config"
}

# bridge_config: every byte of the host bridge's (class 0600h)
bridge_config() {
    local dev
    for dev in /sys/bus/pci/devices/*; do
        if [ "$(cat "$dev/class")" = 0x060000 ]; then
            od -An -tx1 -v "$dev/config"
            return 0
        fi
    done
    return 1
}

# config_byte OFFSET / config_write_byte OFFSET VALUE: one byte of the
# display adapter's configuration space (two hexadecimal digits)
config_byte() {
    dd if="$(display_dir)/config" bs=1 count=1 skip="$1" 2>/dev/null | od -An -tx1 | tr -d ' '
}
config_write_byte() {
    printf "\\x$2" | dd of="$(display_dir)/config" bs=1 count=1 seek="$1" conv=notrunc 2>/dev/null
}

# pci_functions: every PCI function sysfs lists, "function NAME VENDOR
# DEVICE CLASS HEADER_TYPE", then its base address registers 0..5 as
# configuration space holds them and as the kernel lists their regions,
# "bar N VALUE START END FLAGS"
pci_functions() {
    local dev n
    for dev in /sys/bus/pci/devices/*; do
        echo "function ${dev##*/} $(cat "$dev/vendor") $(cat "$dev/device") $(cat "$dev/class")" \
            "$(od -An -tx1 -j 14 -N 1 "$dev/config" | tr -d ' ')"
        n=0
        while [ "$n" -lt 6 ]; do
            echo "bar $n $(od -An -tx4 -j $((16 + 4 * n)) -N 4 "$dev/config" | tr -d ' ')" \
                "$(sed -n "$((n + 1))p" "$dev/resource")"
            n=$((n + 1))
        done
    done
}

# pci_config: every byte of every function's configuration space
pci_config() {
    local dev
    for dev in /sys/bus/pci/devices/*; do
        echo "${dev##*/}"
        od -An -tx1 -v "$dev/config"
    done
}

# mtrr_reg BASE: the register of the /proc/mtrr line with base=BASE (as the
# kernel writes it, e.g. 0x040000000)
mtrr_reg() {
    sed -n "s/^reg0*\([0-9][0-9]*\): base=$1 .*/\1/p" /proc/mtrr | head -n 1
}

# note NAME VALUE: a fact for the checks
note() {
    echo "@@ note $1 $2"
}

# What every boot starts with: the machine, the screen and --json, a
# write-combining range at 1 GB added through the kernel and removed again.
# A chipset switch through the host bridge's sysfs config file: S1, then R1.
steps_bridge_switch() {
    block bridge.before bridge_config
    block s1 memtap_host S1
    block bridge.s1 bridge_config
    block screen.s1 memtap_host --print-screen Z
    block r1 memtap_host R1
    block bridge.r1 bridge_config
}

steps_add_and_remove() {
    local n
    block machine.start machine
    block screen.start memtap_host --print-screen Z
    block json.start memtap_host --json

    block add memtap_host 40000000,16M:WC
    block machine.added machine
    block screen.added memtap_host --print-screen Z
    n=$(mtrr_reg 0x040000000)
    note added_reg "$n"
    block remove memtap_host "${n:-9}/0,0"
    block machine.removed machine
}

# The main boot: memtap's screen against the registers and /proc/mtrr, a
# range added and switched off, FRAME, the refused commands, a range above
# 4 GB, a difference between the processors, an unprivileged run and a run
# without the msr module.
steps_main() {
    local n old new cmd line
    block processor processor
    block display display
    steps_add_and_remove

    # P and FRAME between two marks in the interrupt-line register (3Ch,
    # read and write, no function), which QEMU's trace of configuration
    # writes shows: whatever the adapter is written between them is theirs
    line=$(config_byte 60)
    block config.before_frame config
    config_write_byte 60 a5
    block p memtap_host --print-screen P
    block frame memtap_host FRAME
    config_write_byte 60 5a
    config_write_byte 60 "$line"
    block machine.frame machine
    block config.after_frame config
    block screen.frame memtap_host --print-screen Z
    for n in $(sed -n 's/^reg0*\([0-9][0-9]*\): .*write-combining$/\1/p' /proc/mtrr); do
        echo "disable=$n" >/proc/mtrr
    done

    # I: every function and register, against sysfs (and lspci -n where
    # the guest has it); nothing is written
    block pci.functions pci_functions
    if command -v lspci >/dev/null; then
        block pci.lspci lspci -n
    fi
    block pci.before pci_config
    block list memtap_host I
    block pci.after pci_config

    steps_bridge_switch

    block machine.before_refusals machine
    for cmd in V V:UC C0000,32K:WC A0000,64K:UC M Moff 3/50000000,16M:WC; do
        block "refused:$cmd" memtap_host "$cmd"
    done
    block machine.after_refusals machine

    # The kernel's count of references: the same range given twice is held
    # once, and n/0,0 switches it off
    block twice.first memtap_host 50000000,16M:WC
    block twice.again memtap_host 50000000,16M:WC
    block machine.twice machine
    n=$(mtrr_reg 0x050000000)
    note twice_reg "$n"
    block twice.off memtap_host "${n:-9}/0,0"
    block machine.twice_off machine
    # Held twice through /proc/mtrr: n/0,0 drops one reference, and the
    # range stays
    echo "base=0x50000000 size=0x1000000 type=write-combining" >/proc/mtrr
    echo "base=0x50000000 size=0x1000000 type=write-combining" >/proc/mtrr
    n=$(mtrr_reg 0x050000000)
    note held_reg "$n"
    block held.off memtap_host "${n:-9}/0,0"
    block machine.held_off machine
    [ -n "$n" ] && echo "disable=$n" >/proc/mtrr

    # Write-combining inside the firmware's UC range 80000000..FFFFFFFF
    block covered memtap_host C0000000,16M
    n=$(mtrr_reg 0x0c0000000)
    [ -n "$n" ] && echo "disable=$n" >/proc/mtrr

    # Above 4 GB by the numbers typed: 5G,1G at 5 GB, 4G,1G at 4 GB
    block above.5g memtap_host 5G,1G
    block above.4g memtap_host 4G,1G
    block machine.above machine
    for base in 0x140000000 0x100000000; do
        n=$(mtrr_reg $base)
        [ -n "$n" ] && echo "disable=$n" >/proc/mtrr
    done

    # Reserved bits (8..11) in processor 1's valid pair 0: the same meaning
    old=$(msr_read 1 200)
    note reserved_old "$old"
    new=$(printf '%016x' $((0x$old | 0xf00)))
    block reserved_write msr_write 1 200 "$new"
    note reserved_new "$(msr_read 1 200)"
    block screen.reserved memtap_host --print-screen Z
    msr_write 1 200 "$old"

    # A range above 4 GB, through the kernel
    block high_add sh -c 'echo "base=0x100000000 size=0x40000000 type=write-back" >/proc/mtrr'
    block machine.high machine
    block screen.high memtap_host --print-screen Z
    block typeof.high memtap_host --type-of=100000000,40000000 --type-of=13FFFF000
    block json.high memtap_host --json --type-of=100000000,40000000 --type-of=13FFFF000
    n=$(mtrr_reg 0x100000000)
    [ -n "$n" ] && echo "disable=$n" >/proc/mtrr

    # Processor 1's 259h made different behind the kernel's back: the
    # lowest sub-range (A0000h) UC becomes WC, anything else UC
    old=$(msr_read 1 259)
    case $old in
        *00) new=${old%??}01 ;;
        *) new=${old%??}00 ;;
    esac
    note differ_old "$old"
    note differ_new "$new"
    block differ_write msr_write 1 259 "$new"
    block machine.differ machine
    block screen.differ memtap_host --print-screen Z
    block json.differ memtap_host --json
    msr_write 1 259 "$old"

    # W: the write speed, and what it wrote as it was before
    block w.before w_memory
    block w memtap_host W
    block w.after w_memory
    block w.wc w_write_combining

    block unprivileged su nobody -s /bin/sh -c 'memtap --host --print-screen Z </dev/null'
    block rmmod rmmod msr
    block no_msr memtap_host --print-screen Z
}

# The boot with nopat: the page attribute table as the firmware left it
steps_nopat() {
    block processor processor
    block pat msr_read 0 277
    block typeof memtap_host --type-of=A0000
}

# The AMD boot: the screen and --json against the registers and /proc/mtrr
steps_amd() {
    block processor processor
    block machine.start machine
    block screen.start memtap_host --print-screen Z
    block json.start memtap_host --json
}

# The Pentium Pro boot (QEMU's pentium2 as model 1, stepping 9, under the
# 686 kernel and the i386 memtap): the screen against the registers and
# /proc/mtrr, a write-combining range through the kernel and off again, a
# Natoma switch through the host bridge's config file, and what still has
# no kernel interface.
steps_ppro() {
    local n cmd
    block processor processor
    steps_add_and_remove

    steps_bridge_switch

    block machine.before_refusals machine
    for cmd in V C0000,32K:WC M; do
        block "refused:$cmd" memtap_host "$cmd"
    done
    block machine.after_refusals machine
}

# kernel_log: the kernel's log, each line after "log " (the report leaves
# out lines that begin as the kernel's own on the console)
kernel_log() {
    dmesg | sed 's/^/log /'
}

# The Pentium Pro of stepping 7, with its MTRR errata: memtap refuses the
# ranges itself, before it asks the kernel, and nothing changes.
steps_ppro7() {
    block processor processor
    block kernel_log.before kernel_log
    block machine.before machine
    block erratum11 memtap_host E0200000,2M
    block erratum12 memtap_host 70000000,1M:WC
    block machine.after machine
    # the kernel warns of every request it refuses ("mtrr: ...")
    block kernel_log.after kernel_log
}
