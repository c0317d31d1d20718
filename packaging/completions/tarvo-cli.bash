# bash completion of tarvo-cli. It offers the options of "tarvo-cli --help" for each command;
# the test option_docs fails when the two part.

_tarvo_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W 'resolve download doctor serve --help --version' -- "$cur")
        return
    fi
    case $prev in
    -o | --output | --cacert | -a | --batch-file | --download-archive | --config)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    -P | --paths)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --print-command)
        mapfile -t COMPREPLY < <(compgen -W 'curl wget aria2c' -- "$cur")
        return
        ;;
    --jobs | --host | --api-host | --proxy | --connect-timeout | --max-time | --link-timeout | --print | \
        --listen | --token | --cors | --rate-limit)
        return
        ;;
    esac
    local word
    for word in "${COMP_WORDS[@]:2:COMP_CWORD-2}"; do
        [[ $word == -- ]] && return
    done
    [[ $cur == -* ]] || return
    local options='--host --api-host --proxy --connect-timeout --max-time --link-timeout --cacert
        -k --insecure -q --quiet -v --verbose --config --ignore-config -h --help --version'
    local printing=' -a --batch-file -j --dump-json --json -s --simulate --print --print-command
        --jobs'
    case ${COMP_WORDS[1]} in
    resolve) options+=$printing ;;
    doctor) ;;
    serve) options+=' --listen --token --cors --rate-limit' ;;
    download) options+=$printing' -o --output -P --paths --restrict-filenames --no-clobber --newline
        --download-archive' ;;
    *) return ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
}
complete -F _tarvo_cli tarvo-cli
