# Runs DOS batch files under DOSBox, headless and bounded in time. Sourced by
# tests/dos/dos_*_test.sh.
#
#   dos_lines                   standard input to output with CR LF line ends
#   dosbox_prepare DIR          DIR becomes drive C: with STATUS.BAT in it
#   dosbox_run DIR CPUTYPE BAT  runs C:\BAT with DOSBox's cputype CPUTYPE
#                               (auto, 386, ...); 0 when DOSBox ended in time

dosbox_timeout=${DOSBOX_TIMEOUT:-60}

# A batch file line per call: CR LF ends, as DOS wants them.
dos_lines() { sed 's/$/\r/'; }

dosbox_prepare() {
    local dir=$1
    mkdir -p "$dir"
    # STATUS.BAT FILE: the exit status of the program run before, as a
    # number. DOSBox's shell opens a line's redirection even when its IF is
    # false, so each line appends: only the true one adds its number.
    {
        echo "IF ERRORLEVEL 255 ECHO 255>>%1"
        for ((n = 254; n >= 0; n--)); do
            echo "IF ERRORLEVEL $n IF NOT ERRORLEVEL $((n + 1)) ECHO $n>>%1"
        done
    } | dos_lines > "$dir/STATUS.BAT"
}

dosbox_run() {
    local dir=$1 cputype=$2 batch=$3
    local conf="$dir/dosbox.conf"
    cat > "$conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=4
[cpu]
core=normal
cputype=$cputype
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "$dir"
c:
call $batch
exit
CONF
    # DOSBox keeps its own configuration under HOME: give it a scratch one.
    HOME="$dir/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        timeout -k 5 "$dosbox_timeout" dosbox -conf "$conf" -exit > "$dir/dosbox.log" 2>&1
}
