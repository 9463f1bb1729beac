# bash completion for memtap. The options come from `memtap --help` and the
# names after --profile= and --cpu= from the program's own lists, so the
# completion always matches the memtap it completes.
_memtap() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local cmd=${COMP_WORDS[0]}
    # bash splits "--profile=natoma" into "--profile", "=", "natoma".
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local option=
    if [[ $cur == = && $COMP_CWORD -ge 1 ]]; then
        option=$prev
        cur=
    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        cur=${cur#*=}
    fi
    local names
    case $option in
    --profile | --cpu)
        names=$("$cmd" "$option=list" 2>/dev/null | awk '{ print $1 }')
        COMPREPLY=($(compgen -W "list $names" -- "$cur"))
        return
        ;;
    --state)
        # File names. The word as typed may quote its blanks ('my st,
        # "my st, my\ st): compgen wants it without. Inside a completion
        # readline quotes the names it inserts and gives a folder its "/" and
        # no blank after it, so that the next Tab goes on inside it; where
        # compopt is refused (called outside a completion) this does both.
        local IFS=$'\n' i word=${cur#[\"\']}
        COMPREPLY=($(compgen -f -- "${word//\\/}"))
        compopt -o filenames 2>/dev/null && return
        for i in "${!COMPREPLY[@]}"; do
            [[ -d ${COMPREPLY[i]} ]] && COMPREPLY[i]+=/
        done
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        # Each "  --name" or "  --name=VALUE" line of the options list.
        names=$("$cmd" --help 2>/dev/null |
            sed -n 's/^  \(--[a-z][a-z-]*=\{0,1\}\).*/\1/p')
        COMPREPLY=($(compgen -W "$names" -- "$cur"))
        # An option that takes a value gets no blank after its "=".
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    fi
}
complete -F _memtap memtap
