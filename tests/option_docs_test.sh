#!/usr/bin/env bash
# tarvo-cli's shell completions and manual page against its --help, the one list of its
# options: for each command, the completions of bash, zsh and fish offer exactly the options
# that --help lists for it, the manual page and README's table have an entry for exactly
# those, and the manual pages render without a warning. An option added to --help alone
# fails here.
#   option_docs_test.sh TARVO_CLI README BASH_COMPLETION ZSH_COMPLETION FISH_COMPLETION
#                       TARVO_CLI_MAN_PAGE OTHER_MAN_PAGE...
set -uo pipefail
cli=$1 readme=$2 bash_completion=$3 zsh_completion=$4 fish_completion=$5 cli_page=$6
shift 6
other_pages=("$@")
export LC_ALL=C.UTF-8
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
for tool in zsh:zsh fish:fish man:man-db; do
    command -v "${tool%%:*}" >/dev/null ||
        { echo "${tool%%:*} is missing (Debian package ${tool#*:})" >&2; exit 1; }
done

# The options of --help by section: the lines of an option begin with two spaces and a dash,
# under "resolve ...", "download ...", "doctor ...", "serve ...", "Options of resolve and download:" or
# "Options of every command:".
help=$("$cli" --help) || { echo "tarvo-cli --help failed" >&2; exit 1; }
declare -A listed=([resolve]="" [download]="" [doctor]="" [serve]="" [both]="" [every]="")
commands=()
section=""
while IFS= read -r line; do
    if [[ $line =~ ^\ \ tarvo-cli\ ([a-z]+)\  ]]; then
        commands+=("${BASH_REMATCH[1]}")
    elif [[ $line =~ ^(resolve|download|doctor|serve)\  ]]; then
        section=${BASH_REMATCH[1]}
    elif [[ $line == "Options of resolve and download:" ]]; then
        section=both
    elif [[ $line == "Options of every command:" ]]; then
        section=every
    elif [[ $line =~ ^[^\ ] ]]; then
        section=""
    elif [[ -n $section && $line =~ ^\ \ (-[a-zA-Z],\ )?(--[a-z][a-z-]*) ]]; then
        short=${BASH_REMATCH[1]%, }
        listed[$section]+=" $short ${BASH_REMATCH[2]}"
    fi
done <<<"$help"
[[ ${#commands[@]} -eq 4 && -n ${listed[both]} && -n ${listed[every]} ]] ||
    fail "--help no longer reads as expected"

# Prints its words sorted, one a line, without repeats.
sorted() { tr ' \t' '\n\n' <<<"$*" | sed '/^$/d' | sort -u; }

# compare WHAT EXPECTED ACTUAL: fails naming what is missing and what is extra.
compare() {
    local missing extra
    missing=$(comm -23 <(sorted "$2") <(sorted "$3") | tr '\n' ' ')
    extra=$(comm -13 <(sorted "$2") <(sorted "$3") | tr '\n' ' ')
    [[ -z $missing ]] || fail "$1 lacks: $missing"
    [[ -z $extra ]] || fail "$1 offers what --help does not list: $extra"
}

bash_offers() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tarvo_cli
             printf "%s\n" "${COMPREPLY[@]}"' _ "$bash_completion" "$@"
}
fish_offers() {
    fish -c 'source $argv[1]; complete -C"$argv[2]"' "$fish_completion" "$1" | cut -f1
}
# zsh: the completion function's own code picks the specifications for the command; a
# stand-in _arguments prints them, and the option's spelling is read from each.
zsh_offers() {
    zsh -fc '_arguments() { print -rl -- "$@" }
             words=("${(@)argv[2,-1]}"); CURRENT=$#words; source $argv[1]' _ \
        "$zsh_completion" "$@" |
        sed -E '/^-S$/d; s/^\([^)]*\)//; /^-/!d; s/[=+:[].*$//'
}

zsh -n "$zsh_completion" || fail "zsh cannot read $zsh_completion"
compare "bash, at the command" "${commands[*]} --help --version" "$(bash_offers tarvo-cli '')"
compare "fish, at the command" "${commands[*]}" "$(fish_offers 'tarvo-cli ')"
for command in "${commands[@]}"; do
    expected="${listed[every]} ${listed[$command]}"
    [[ $command == doctor || $command == serve ]] || expected+=" ${listed[both]}"
    compare "bash, $command" "$expected" "$(bash_offers tarvo-cli "$command" -)"
    compare "zsh, $command" "$expected" "$(zsh_offers tarvo-cli "$command" -)"
    compare "fish, $command" "$expected" "$(fish_offers "tarvo-cli $command -")"
done

# The manual page: an entry (a line at the tag's indent that begins with a dash) for each
# option of --help and no other, and no warning from groff on any page.
page=$(MANWIDTH=80 man -l "$cli_page" 2>/dev/null) || fail "man cannot render $cli_page"
entries=""
while IFS= read -r line; do
    [[ $line =~ ^\ {7}(-[a-zA-Z],\ )?(--[a-z][a-z-]*) ]] &&
        entries+=" ${BASH_REMATCH[1]%, } ${BASH_REMATCH[2]}"
done <<<"$page"
compare "the manual page" "${listed[*]}" "$entries"
# README's table of options: the first cell of each row names its options.
entries=""
in_table=false
while IFS= read -r line; do
    if [[ $line == "| option | meaning |" ]]; then
        in_table=true
    elif $in_table && [[ $line =~ ^\|\ ([^|]*)\| ]]; then
        entries+=" $(grep -oE '`--?[a-zA-Z][a-z-]*' <<<"${BASH_REMATCH[1]}" | tr -d '`' | tr '\n' ' ')"
    elif $in_table && [[ $line != "|---|---|" ]]; then
        break
    fi
done <"$readme"
compare "README's table of options" "${listed[*]}" "$entries"

for manual in "$cli_page" "${other_pages[@]}"; do
    warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "man --warnings on $manual: $warnings"
done

if ((failures > 0)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "the completions, the manual page and README name every option of --help"
