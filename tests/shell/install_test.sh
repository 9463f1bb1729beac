#!/usr/bin/env bash
# cmake --install from the build beside the binary: into a prefix, and with
# DESTDIR, where nothing may land outside DESTDIR. Every link of every
# installed page, and every page the man page's SEE ALSO names, is there.
# The installed memtap runs, and the installed bash completion offers the
# options of --help, the names of --profile=list and --cpu=list and file
# names after --state=.
set -uo pipefail
memtap=${1:?usage: install_test.sh MEMTAP_BINARY}
build=$(cd "$(dirname "$memtap")" && pwd)
. "$(dirname "$0")/../support/checks.sh"
work_folder
export LC_ALL=C

# What a prefix must hold; the DOS files when the build made them.
expected=(bin/memtap share/man/man1/memtap.1 share/bash-completion/completions/memtap
          share/doc/memtap/README.md share/doc/memtap/checks.md share/doc/memtap/dos.md
          share/doc/memtap/memtap.schema.json share/doc/memtap/LICENSE)
[ -f "$build/memtap.com" ] && expected+=(share/doc/memtap/dos/MEMTAP.COM share/doc/memtap/dos/MEMTAP.TXT)
[ -f "$build/memtap.sys" ] && expected+=(share/doc/memtap/dos/MEMTAP.SYS)

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(tail -n 3 "$work/install.log")"
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "prefix: no $file"
done
(cd "$prefix" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
extra=$(comm -23 "$work/installed" "$work/expected")
[ -z "$extra" ] || fail "prefix: unexpected files: $extra"
[ -x "$prefix/bin/memtap" ] || fail "bin/memtap is not executable"
cmp -s "$memtap" "$prefix/bin/memtap" || fail "bin/memtap is not the built binary"
doc=$prefix/share/doc/memtap
grep -q "^# memtap" "$doc/README.md" && ! grep -q "scripts/build" "$doc/README.md" ||
    fail "share/doc/memtap/README.md is not the users' README"

# anchors PAGE: the anchors of PAGE's headings, as Markdown makes them.
anchors() {
    sed -n 's/^#\{1,6\} \(.*\)/\1/p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}
# Every link of every installed page: the file it names is installed
# (links into dos/ only when the build made the DOS programs), and its
# #anchor is a heading there.
links=0
while IFS= read -r page; do
    while IFS= read -r link; do
        links=$((links + 1))
        [[ $link == http*://* || $link == mailto:* ]] && continue
        target=${link%%#*} anchor=
        [[ $link == *#* ]] && anchor=${link#*#}
        [[ $target == dos/* && ! -f $build/memtap.com ]] && continue
        file=$(dirname "$page")/$target
        [ -z "$target" ] && file=$page
        if [ ! -f "$file" ]; then
            fail "${page#"$prefix"/}: the link '$link' leads nowhere"
        elif [ -n "$anchor" ] && ! anchors "$file" | grep -qx -- "$anchor"; then
            fail "${page#"$prefix"/}: the link '$link' names no heading of $target"
        fi
    done < <(grep -o '\]([^)]*)' "$page" | sed 's/^](\(.*\))$/\1/')
done < <(find "$doc" -name '*.md')
[ "$links" -ge 8 ] || fail "found only $links links in the installed pages"
# The man page's SEE ALSO: each page it names, as installed.
sed -n '/^\.SH SEE ALSO/,/^\.SH /p' "$prefix/share/man/man1/memtap.1" |
    sed -n 's/^\.IR\{0,1\} \([A-Za-z/]*\.\(md\|TXT\)\|LICENSE\).*/\1/p' >"$work/see_also"
[ "$(wc -l <"$work/see_also")" -ge 4 ] || fail "SEE ALSO names only $(tr '\n' ' ' <"$work/see_also")"
while IFS= read -r name; do
    [[ $name == dos/* && ! -f $build/memtap.com ]] && continue
    [ -f "$doc/$name" ] || fail "SEE ALSO names $name, which is not installed"
done <"$work/see_also"

# DESTDIR: the files go below it, under the prefix given; nothing outside.
mkdir "$work/dest"
touch "$work/stamp"
DESTDIR=$work/dest cmake --install "$build" --prefix /opt/memtap-test >"$work/destdir.log" 2>&1 ||
    fail "DESTDIR install: $(tail -n 3 "$work/destdir.log")"
[ -f "$work/dest/opt/memtap-test/bin/memtap" ] || fail "DESTDIR: no bin/memtap below DESTDIR"
[ ! -e /opt/memtap-test ] || fail "DESTDIR: files written to /opt/memtap-test itself"
outside=$(cd "$work/dest" && find . -type f ! -path './opt/memtap-test/*')
[ -z "$outside" ] || fail "DESTDIR: files outside the prefix: $outside"
new=$(find "$build" -newer "$work/stamp" -type f ! -name install_manifest.txt ! -path '*/Testing/*' | head -n 5)
[ -z "$new" ] || fail "DESTDIR install changed the build: $new"

# The installed program runs from its own folder, on a state of its own.
PATH=$prefix/bin:$PATH
state=$work/state.json
[ "$(memtap --version | head -n 1)" = "$("$memtap" --version | head -n 1)" ] || fail "installed --version differs"
memtap --state="$state" --print-screen Z </dev/null >"$work/screen.txt" 2>"$work/screen.err"
status=$?
[ $status -eq 0 ] || fail "installed memtap: status $status ($(head -c 300 "$work/screen.err"))"
grep -q "Pentium Pro" "$work/screen.txt" || fail "installed memtap: no status screen"
[ -f "$state" ] || fail "installed memtap: no state file"

# The completion, as bash calls it: COMP_WORDS split at "=" as
# COMP_WORDBREAKS does.
# complete WORD...: COMPREPLY for the last word, one a line.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _memtap; printf "%s\n" "${COMPREPLY[@]}"' \
        _ "$prefix/share/bash-completion/completions/memtap" "$@" 2>>"$work/complete.err"
}
memtap --help | sed -n '/^Options:/,/^$/s/^  \(--[a-z][a-z-]*=\{0,1\}\).*/\1/p' | sort >"$work/help.options"
complete_words memtap -- | sort >"$work/completed.options"
[ "$(wc -l <"$work/help.options")" -ge 8 ] || fail "found only $(wc -l <"$work/help.options") options in --help"
diff -q "$work/help.options" "$work/completed.options" >/dev/null ||
    fail "completion of --: $(tr '\n' ' ' <"$work/completed.options"), --help: $(tr '\n' ' ' <"$work/help.options")"
[ "$(complete_words memtap --pro)" = "--profile=" ] || fail "completion of --pro: $(complete_words memtap --pro)"
memtap --profile=list | awk '{ print $1 }' | sort >"$work/profiles"
complete_words memtap --profile = | grep -vx list | sort >"$work/completed.profiles"
cmp -s "$work/profiles" "$work/completed.profiles" || fail "completion of --profile=: not the names of --profile=list"
[ "$(complete_words memtap --cpu = ppro- | tr '\n' ' ')" = "ppro-sa1 " ] ||
    fail "completion of --cpu=ppro-: $(complete_words memtap --cpu = ppro-)"
[ "$(complete_words memtap --reset --cpu = pentium-b | sort | tr '\n' ' ')" = "pentium-b1 pentium-b3 pentium-b5 " ] ||
    fail "completion of --cpu=pentium-b after another option"
# After --state= the file names, a folder with its "/".
mkdir -p "$work/states/old" && touch "$work/states/machine.json"
[ "$(cd "$work" && complete_words memtap --state = states/ | sort | tr '\n' ' ')" = "states/machine.json states/old/ " ] ||
    fail "completion of --state=states/: $(cd "$work" && complete_words memtap --state = states/ | tr '\n' ' ')"
[ "$(cd "$work" && complete_words memtap --state = states)" = "states/" ] ||
    fail "completion of --state=states: $(cd "$work" && complete_words memtap --state = states)"
# A blank in the name, typed escaped or quoted.
mkdir -p "$work/my states"
for typed in 'my\ st' "'my st" '"my st'; do
    [ "$(cd "$work" && complete_words memtap --state = "$typed")" = "my states/" ] ||
        fail "completion of --state=$typed: $(cd "$work" && complete_words memtap --state = "$typed")"
done
[ ! -s "$work/complete.err" ] || fail "completion wrote errors: $(head -n 3 "$work/complete.err")"

checks_end "install: prefix and DESTDIR hold what they should, memtap and its completion run"
