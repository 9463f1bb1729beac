#!/usr/bin/env bash
# memtap.com under DOSBox, for what DOS and DOSBox's processors decide:
# DOSBox emulates a 386 or a 486-class processor, never a Pentium Pro, so
# every run ends with error 6. Checked from the files the DOS runs wrote: the
# screen it leaves, standard output redirected to a file, the exit status,
# the language from the country code, a typed Ctrl-C, and the vectors it
# gives back; on a processor with CPUID and on a 386 without it, which takes
# the invalid-opcode trap for real and goes on to the Cyrix and IBM probes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/dosbox.sh"
source "$here/checks.sh"
dos_test_setup "${1:?path of the memtap binary}"

size=$(stat -c %s "$memtap_com")
echo "memtap.com: $size bytes"
expect "memtap.com below 64 KB" yes "$([ "$size" -lt 65536 ] && echo yes || echo no)"

banner="Pentium Pro Chipset / Memory Type Range Register"
english="Sorry, I'm only responsible for PPro"
german=$(printf 'Sorry, ich bin nur f\x81r PPro zust\x84ndig')

for cputype in auto 386; do
    drive=$(new_drive "cpu-$cputype")
    {
        echo "@ECHO OFF"
        # First, before any redirection (DOSBox's shell keeps handle 1 on an
        # entry of its own afterwards): the screen as memtap.com leaves it.
        echo "MEMTAP"
        echo "CALL STATUS SCREENST.TXT"
        echo "PROBE SCREEN 4 > SCREEN.TXT"
        echo "PROBE VECTORS > VECTORS1.TXT"
        echo "MEMTAP Q > ENGLISH.TXT"
        echo "CALL STATUS ENGLISST.TXT"
        echo "PROBE VECTORS > VECTORS2.TXT"
        echo "PROBE TRAPS > TRAPS.TXT"
        # /? is the help page, on any processor; an Enter typed ahead ends it.
        echo "PROBE ENTER"
        echo "MEMTAP /? > HELP.TXT"
        echo "CALL STATUS HELPST.TXT"
        # A Ctrl-C typed ahead is noticed at the first output.
        echo "PROBE CTRLC"
        echo "MEMTAP V > BREAK.TXT"
        echo "CALL STATUS BREAKST.TXT"
        # A Ctrl-Break typed ahead: the key and the BIOS's bit 7 of
        # 0040:0071h are both taken, nothing is left for DOS.
        echo "PROBE CTRLBREAK"
        echo "MEMTAP V > CBREAK.TXT"
        echo "CALL STATUS CBREAKST.TXT"
        echo "PROBE PENDING > CBPEND.TXT"
        # DOS's Ctrl-C checking (BREAK) is off while memtap runs and given
        # back as it was: on, then off.
        echo "PROBE SETBREAK 1"
        echo "PROBE BREAKSTATE > BRKPROBE.TXT"
        echo "MEMTAP Z > NUL"
        echo "PROBE BREAKSTATE > BRKON.TXT"
        echo "PROBE SETBREAK 0"
        echo "MEMTAP Z > NUL"
        echo "PROBE BREAKSTATE > BRKOFF.TXT"
        echo "PROBE SETCOUNTRY 43"
        echo "MEMTAP > AUSTRIA.TXT"
        echo "PROBE SETCOUNTRY 49"
        echo "MEMTAP Z L > GERMAN.TXT"
        echo "CALL STATUS GERMANST.TXT"
        # Last, as it stays resident: a DOS that changes the upper halves
        # of the 32-bit registers in every call.
        echo "PROBE CLOBBER 49"
        echo "MEMTAP > CLOBBER.TXT"
        echo "CALL STATUS CLOBBST.TXT"
        echo "PROBE VECTORS > VECTORS3.TXT"
    } | dos_lines > "$drive/RUN.BAT"

    status=0
    dosbox_run "$drive" "$cputype" RUN.BAT || status=$?
    expect "$cputype: DOSBox ends by itself" 0 "$status"

    expect "$cputype: screen after the refusal" "70 $banner
70 $english
07 
07 
cursor: 0,2" "$(dos_file "$drive/SCREEN.TXT")"
    expect "$cputype: exit status on the screen" 6 "$(dos_file "$drive/SCREENST.TXT")"

    expect "$cputype: redirected output, English" "$banner
$english" "$(dos_file "$drive/ENGLISH.TXT")"
    expect "$cputype: exit status, redirected" 6 "$(dos_file "$drive/ENGLISST.TXT")"
    expect "$cputype: country 43 is English" "$banner
$english" "$(dos_file "$drive/AUSTRIA.TXT")"
    expect "$cputype: country 49 is German" "$banner
$german" "$(dos_file "$drive/GERMAN.TXT")"
    expect "$cputype: exit status, German" 6 "$(dos_file "$drive/GERMANST.TXT")"
    expect "$cputype: a DOS that changes the 32-bit registers" "$banner
$german" "$(dos_file "$drive/CLOBBER.TXT")"
    expect "$cputype: exit status, 32-bit registers changed" 6 "$(dos_file "$drive/CLOBBST.TXT")"

    expect "$cputype: /? shows the help page" "$(head -n 1 "$here/../golden/help_en.txt")" \
        "$(head -n 1 "$drive/HELP.TXT" | tr -d '\r')" # its last line has no line end
    expect "$cputype: exit status after /?" 0 "$(dos_file "$drive/HELPST.TXT")"

    expect "$cputype: Ctrl-C typed ahead" "^C" "$(dos_file "$drive/BREAK.TXT")"
    expect "$cputype: exit status after the break" 255 "$(dos_file "$drive/BREAKST.TXT")"

    expect "$cputype: Ctrl-Break typed ahead" "^C" "$(dos_file "$drive/CBREAK.TXT")"
    expect "$cputype: exit status after a Ctrl-Break" 255 "$(dos_file "$drive/CBREAKST.TXT")"
    expect "$cputype: neither the key nor the BIOS's bit left for DOS" "key waiting: none
ctrl-break bit: clear" "$(dos_file "$drive/CBPEND.TXT")"
    expect "$cputype: the probe sets BREAK ON" "break checking: on" "$(dos_file "$drive/BRKPROBE.TXT")"
    expect "$cputype: BREAK ON given back" "break checking: on" "$(dos_file "$drive/BRKON.TXT")"
    expect "$cputype: BREAK OFF given back" "break checking: off" "$(dos_file "$drive/BRKOFF.TXT")"

    vectors=$(dos_file "$drive/VECTORS1.TXT")
    expect "$cputype: vectors 06, 0D, 1B, 23, 24 listed" 5 "$(grep -c . <<< "$vectors")"
    expect "$cputype: vectors given back" "$vectors" "$(dos_file "$drive/VECTORS2.TXT")"
    expect "$cputype: vectors given back, 32-bit registers changed" "$vectors" \
        "$(dos_file "$drive/VECTORS3.TXT")"

    cpuid=$(grep '^cpuid' "$drive/TRAPS.TXT" | tr -d '\r' || true)
    if [ "$cputype" = 386 ]; then
        expect "386: CPUID is an invalid opcode" "cpuid: invalid opcode" "$cpuid"
    else
        expect "auto: CPUID answers" "cpuid: GenuineIntel family 4" "$cpuid"
    fi
done

finish
