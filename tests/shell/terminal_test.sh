#!/usr/bin/env bash
# memtap in a real terminal (tmux), used as a person would: the status
# screen, line editing with Backspace and Esc, the help page in both
# languages, Q; Ctrl-C at the prompt and an error, after each of which the
# shell's terminal must work normally (echo and canonical mode back). Then,
# in an 80x24 terminal: silent runs stay silent, parameter runs print inline,
# interactive use keeps the terminal's history and leaves its last screen
# printed, the echo with standard output redirected, suspend and resume.
# Every wait is bounded; the tmux server is private and removed at the end.
set -u

memtap=${1:?usage: terminal_test.sh MEMTAP_BINARY}
memtap=$(cd "$(dirname "$memtap")" && pwd)/$(basename "$memtap")
if ! command -v tmux >/dev/null; then
    echo "FAIL: tmux is not installed" >&2
    exit 1
fi

work=$(mktemp -d)
socket="$work/tmux.socket"
t() { tmux -S "$socket" "$@"; }
cleanup() {
    t kill-server 2>/dev/null
    local i
    for ((i = 0; i < 20; i++)); do
        rm -rf "$work" 2>/dev/null && return
        sleep 0.1
    done
}
trap cleanup EXIT

failures=0
screen() { t capture-pane -p -t test; }

# Waits (at most $2 seconds, 10 by default) until the screen shows the fixed
# text $1.
wait_for() {
    local text=$1 limit=${2:-10} i
    for ((i = 0; i < limit * 10; i++)); do
        if screen | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits until the screen no longer shows $1.
wait_gone() {
    local text=$1 limit=${2:-10} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! screen | grep -qF -- "$text"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

fail() {
    echo "FAIL: $1" >&2
    echo "--- the screen:" >&2
    screen >&2
    echo "---" >&2
    failures=$((failures + 1))
}

expect() { wait_for "$1" "${3:-10}" || fail "$2 (expected: $1)"; }
expect_gone() { wait_gone "$1" "${3:-10}" || fail "$2 (still there: $1)"; }

# The last row that holds text (the prompt's row while a line is typed).
prompt_row() { screen | grep -F -- "$1" | tail -n 1; }

# A shell in a 100x30 terminal, English, UTF-8.
start_shell() {
    t -u new-session -d -s test -x 100 -y 30 \
        "env -i PATH=/usr/bin:/bin HOME=$work TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 HISTFILE=/dev/null PS1='shell\$ ' bash --norc --noprofile"
    t set-option -t test status off >/dev/null
    wait_for 'shell$' || fail "the shell did not start"
}

# memtap with the arguments $1 after the shell command $2 (clear by default,
# so that what memtap prints starts on the first row).
run_memtap() {
    t send-keys -t test -l "${2-clear}; cd $work && '$memtap' --state=$work/machine.json ${1:-}; echo \"STATUS:\$?\""
    t send-keys -t test Enter
}

# The rows of the screen from $1 on (1-based), as one text.
rows_from() { screen | sed -n "$1,\$p"; }

check_terminal_sane() {
    t send-keys -t test -l "clear; echo \"MODES:\$(stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(echo|icanon)' | tr '\\n' ' ')\""
    t send-keys -t test Enter
    expect "MODES:icanon echo" "echo and canonical mode are back after $1"
}

PROMPT_EN="Input   V[:xx] for VGA Area"
PROMPT_DE="Eingabe V[:xx] für VGA-Bereich"

# --- a session: status screen, editing, help, language, quit ---------------
start_shell
# The terminal's history stays: the session draws on the alternate screen.
run_memtap "" "clear; echo HISTORY-BEFORE"
wait_for "$PROMPT_EN" || {
    fail "the status screen's prompt"
    exit 1
}
expect "Pentium Pro Chipset / Memory Type Range Register" "the banner"
screen | head -n 1 | grep -qF "Pentium Pro Chipset" || fail "the banner is not on the first row"
expect "Natoma Chipset" "the chipset block"
expect "Memory attributes in the range 00000..FFFFF" "the fixed-range map"

# Esc clears the typed line.
t send-keys -t test -l "garbage"
expect "q)uit: garbage" "the typed text is echoed"
t send-keys -t test Escape
expect_gone "garbage" "Esc removes the whole line"
# Backspace removes the last character: "hx" becomes "h".
t send-keys -t test -l "hx"
expect "q)uit: hx" "the new text is echoed"
t send-keys -t test BSpace
expect_gone "q)uit: hx" "Backspace removes the last character"
case "$(prompt_row "q)uit:")" in
*"q)uit: h") ;;
*) fail "after Backspace the line reads h" ;;
esac
t send-keys -t test Enter
expect "Help Menu" "H opens the help page"
expect "Hit any key to return" "the help page's last line"
screen | grep -qF "$PROMPT_EN" && fail "the help page replaces the status screen"

t send-keys -t test -l "l"
expect "Hilfe-Menu" "L switches the help page to German"
expect "Zurück mit beliebiger Taste" "the German page's last line, with its umlaut"
expect "mit Größe yy auf WC" "the German page's line 10"

# A cursor key is a key: it returns as any other key does.
t send-keys -t test Down
expect "$PROMPT_DE" "a key returns to the status screen, in German now"
expect_gone "Hilfe-Menu" "the help page is gone"

screen | grep -qF "HISTORY-BEFORE" && fail "the session draws over the terminal's own screen"

t send-keys -t test -l "q"
t send-keys -t test Enter
expect "STATUS:0" "Q ends memtap with status 0"
# The normal screen is back with what stood on it, and below it the last
# screen as the exit handler left it: the status screen and the typed line.
[ "$(screen | sed -n 1p)" = "HISTORY-BEFORE" ] || fail "the terminal's own screen is back after Q"
[ "$(screen | sed -n 2p)" = "Pentium Pro Chipset / Memory Type Range Register" ] ||
    fail "the last screen is printed below the terminal's own lines"
expect "Q)uit: q" "the typed line stays printed"
check_terminal_sane "Q"

# --- Ctrl-C at the prompt ---------------------------------------------------
run_memtap
expect "$PROMPT_EN" "the status screen comes up again, in the locale's language"
# A terminal smaller than the screen keeps the prompt and the typed text in
# view; the screen's top rows are out of view then.
t resize-window -t test -x 60 -y 12
t send-keys -t test -l "abc"
expect "q)uit: abc" "the typed text in a small terminal"
screen | grep -qF "Pentium Pro Chipset" && fail "a 12-row terminal shows the screen's last rows"
t resize-window -t test -x 100 -y 30
expect "Pentium Pro Chipset" "the whole screen once the terminal is large again"
t send-keys -t test C-c
expect "STATUS:130" "Ctrl-C ends memtap with the break status"
expect "abc^C" "Ctrl-C shows ^C after the typed text"
check_terminal_sane "Ctrl-C"
# The shell echoes what is typed again.
t send-keys -t test -l "echo typed-back"
expect "shell$ echo typed-back" "the shell echoes typed text"
t send-keys -t test Enter

# --- an error: the banner and the message stay, the rest is blank ----------
run_memtap
expect "$PROMPT_EN" "the status screen for the error run"
t send-keys -t test -l "xyz"
t send-keys -t test Enter
expect "STATUS:1" "an input error ends memtap with its error number"
[ "$(screen | sed -n 2p)" = "Input Error" ] || fail "the message stands on the second row"
screen | grep -qF "Natoma Chipset" && fail "the rows below the message are cleared"
check_terminal_sane "an error"

# --- an 80x24 terminal: parameter runs ---------------------------------------
t resize-window -t test -x 80 -y 24
# A run that draws nothing writes nothing: the marker before it stays, and
# the next line is the shell's.
run_memtap "V M S1" "clear; echo MARKER-LINE"
expect "STATUS:0" "V M S1 ends with status 0"
[ "$(rows_from 1 | head -n 2)" = "MARKER-LINE"$'\n'"STATUS:0" ] ||
    fail "a silent run leaves the terminal as it was"
# An error prints the banner and the message inline, the prompt below them.
run_memtap "x"
expect "STATUS:1" "x ends with error 1"
[ "$(rows_from 1 | head -n 4)" = "Pentium Pro Chipset / Memory Type Range Register"$'\n'"Input Error"$'\n'"STATUS:1"$'\n'"shell\$" ] ||
    fail "memtap x prints banner and message, the shell's prompt below them"
# Z prints the status screen inline; its first row stays in view.
run_memtap "Z"
expect "STATUS:0" "Z ends with status 0"
[ "$(screen | sed -n 1p)" = "Pentium Pro Chipset / Memory Type Range Register" ] ||
    fail "Z: the banner stays on the first row"
expect "0:00000000..03FFFFFF: WB    0 MB ..    64 MB" "Z: the variable ranges"
# Z then I: more lines than the screen holds; every one is printed, in
# order, those that scroll off into the terminal's history.
run_memtap "--reset --profile=addon-3d Z I" "clear; echo LIST-MARKER"
expect "STATUS:0" "Z I ends with status 0"
printed=$(t capture-pane -p -S - -t test | sed -n '/^LIST-MARKER$/h; /^LIST-MARKER$/!H; ${x;p}')
[ "$(printf '%s\n' "$printed" | sed -n 2p)" = "Pentium Pro Chipset / Memory Type Range Register" ] ||
    fail "Z I: the banner, scrolled off, stays in the history"
[ "$(printf '%s\n' "$printed" | tail -n 6 | head -n 4)" = "00:0D.0 102B:051A class 030000
  10h memory 32-bit   prefetchable E0000000 FRAME
00:0F.0 121A:0001 class 040000
  10h memory 32-bit   prefetchable E1000000" ] || fail "Z I: the list ends the output"
# H waits for a key: drawn as in interactive use, the help page left printed.
run_memtap "H" "clear; echo BEFORE-HELP"
expect "Hit any key to return" "H as a parameter shows the help page"
screen | grep -qF "BEFORE-HELP" && fail "the help page draws over the terminal's own screen"
t send-keys -t test -l "x"
expect "STATUS:0" "a key ends the help page"
expect "M[off]        : Enables Fast String Moves" "the help page stays printed"
check_terminal_sane "the help page"

# --- an 80x24 terminal: interactive use --------------------------------------
# The first row is not scrolled away at the end: the last screen (23 rows
# with the typed line) is printed from the first row, the shell's prompt
# below it.
t send-keys -t test -l "clear; '$memtap' --state=$work/machine.json"
t send-keys -t test Enter
expect "$PROMPT_EN" "the status screen in 80x24"
t send-keys -t test -l "q"
t send-keys -t test Enter
expect "shell$" "the shell's prompt after Q in 80x24"
[ "$(screen | sed -n 1p)" = "Pentium Pro Chipset / Memory Type Range Register" ] ||
    fail "the banner stays on the first row after an interactive run"
[ "$(screen | sed -n 23p)" = "$PROMPT_EN or [n]/base,size[:xx], h)elp, q)uit: q" ] ||
    fail "the typed line stays printed in 80x24"
[ "$(screen | sed -n 24p)" = "shell$" ] || fail "the shell's prompt on the last row"

# Suspend with Ctrl-Z: the shell gets the terminal back in its own modes;
# fg draws the screen again. (sh notes memtap's process id, then becomes it.)
t send-keys -t test -l "clear; sh -c 'echo \$\$ >$work/memtap.pid; exec \"\$0\" \"\$@\"' '$memtap' --state=$work/machine.json"
t send-keys -t test Enter
expect "$PROMPT_EN" "the status screen before Ctrl-Z"
t send-keys -t test -l "ab"
t send-keys -t test C-z
expect "Stopped" "Ctrl-Z suspends memtap"
check_terminal_sane "Ctrl-Z"
t send-keys -t test -l "clear; fg"
t send-keys -t test Enter
expect "q)uit: ab" "fg draws the screen and the typed text again"
expect "Pentium Pro Chipset" "fg draws the whole screen"
# SIGTSTP from outside, the same way.
t send-keys -t test -l "c"
expect "q)uit: abc" "typing goes on after fg"
pid=$(cat "$work/memtap.pid" 2>/dev/null)
if [ -n "$pid" ]; then
    kill -TSTP "$pid"
    expect "Stopped" "SIGTSTP suspends memtap"
    check_terminal_sane "SIGTSTP"
    t send-keys -t test -l "clear; fg"
    t send-keys -t test Enter
    expect "q)uit: abc" "fg after SIGTSTP draws the screen again"
else
    fail "memtap's process id was not noted"
fi
t send-keys -t test Escape
expect_gone "q)uit: abc" "Esc after the suspends"
t send-keys -t test Enter
expect "shell$" "an empty line ends memtap after the suspends"

# --- an 80x24 terminal: standard output redirected ---------------------------
# The typed line is echoed on the terminal; the file gets what a piped run
# writes, and no echo.
t send-keys -t test -l "clear; cd $work && '$memtap' --state=$work/machine.json >$work/redirected.txt; echo \"STATUS:\$?\""
t send-keys -t test Enter
sleep 0.5
t send-keys -t test -l "Zx"
t send-keys -t test BSpace
expect_gone "Zx" "Backspace in the echo"
[ "$(screen | sed -n 1p)" = "Z" ] || fail "the typed line is echoed on the terminal"
t send-keys -t test Enter
t send-keys -t test Enter
expect "STATUS:0" "the redirected run ends with the empty line"
printf 'Z\n\n' | "$memtap" --state="$work/machine.json" >"$work/piped.txt" 2>&1
cmp -s "$work/redirected.txt" "$work/piped.txt" ||
    fail "the redirected output differs from a piped run's"

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "terminal test passed"
