#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Completes command lines with the bash completion of trellane-cli, as bash-completion loads it,
# against a stub trellane-cli on PATH that lists two boards, and compares the replies.
# Usage: completion-test.sh <completion script>; exits 77 (skipped) without bash-completion.
set -euo pipefail
script=$(realpath "$1")
framework=/usr/share/bash-completion/bash_completion
[ -f "$framework" ] || { echo "SKIP: bash-completion is not installed"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/work"
cat >"$scratch/bin/trellane-cli" <<'STUB'
#!/bin/sh
echo "$*" >>"$STUB_CALLS"
[ -n "${STUB_FAIL-}" ] && { echo "trellane-cli: no board" >&2; exit 3; }
printf '%s\n' /dev/hidraw3 serial:A1B2 port:pci-0000:00:14.0-usb-0:2:1.0 /dev/hidraw5 serial:Z9
STUB
chmod +x "$scratch/bin/trellane-cli"
touch "$scratch/work/report.json" "$scratch/work/notes.txt"

# Each case: the line typed so far (completion at its end) | the replies, sorted, space-separated.
cases=(
    "trellane-cli |get help history latency list selftest set watch"
    "trellane-cli s|selftest set"
    "trellane-cli --|--device --help --timeout-ms --version"
    "trellane-cli list --|--help --json --selectors"
    "trellane-cli set --|--all --device --help --hex --none --timeout-ms"
    "trellane-cli get --|--device --help --json --timeout-ms"
    "trellane-cli watch --|--csv --device --duration --help --json"
    "trellane-cli selftest --|--all --csv --device --help --json --junit --keep --no-store --note --note-for --output-dir --repeat --sequence --settle-ms --store --timeout-ms"
    "trellane-cli selftest --note-for ser|serial:A1B2= serial:Z9="
    "trellane-cli selftest --note-for serial:|A1B2= Z9="
    "trellane-cli selftest --note-for serial:Z9=lot|"
    "trellane-cli history --|--channel --csv --device --help --json --limit --since --store --summary --verdict"
    "trellane-cli history --verdict |fail pass"
    "trellane-cli history --store r|report.json"
    "trellane-cli history --json |"
    "trellane-cli selftest --sequence |full short"
    "trellane-cli selftest --sequence=s|short"
    "trellane-cli latency --|--count --device --help --json --timeout-ms"
    "trellane-cli help |get history latency list selftest set watch"
    "trellane-cli help list |"
    "trellane-cli --device |/dev/hidraw3 /dev/hidraw5 port:pci-0000:00:14.0-usb-0:2:1.0 serial:A1B2 serial:Z9"
    "trellane-cli --device ser|serial:A1B2 serial:Z9"
    "trellane-cli --device serial:|A1B2 Z9"
    "trellane-cli --device=/dev/h|/dev/hidraw3 /dev/hidraw5"
    "trellane-cli selftest --device port:pci-0000:00:14|14.0-usb-0:2:1.0"
    "trellane-cli --device=port:pci-0000:00:1|14.0-usb-0:2:1.0"
    "trellane-cli --device /dev/hidraw3 sel|selftest"
    "trellane-cli --timeout-ms 50 l|latency list"
    "trellane-cli --timeout-ms |"
    "trellane-cli set 1 2 |"
    "trellane-cli selftest --junit r|report.json"
    "trellane-cli selftest --json=no|notes.txt"
    "trellane-cli list --json |"
)

# Runs the completion for one line in a fresh bash: splits it into words as readline does
# (spaces separate words; each ':' and '=' is a word of its own), then calls the function that
# `complete -p trellane-cli` names, as bash would.
complete_line() {
    STUB_CALLS="$scratch/calls" PATH="$scratch/bin:$PATH" bash --norc --noprofile -c '
        set -u
        source "$1"; source "$2"
        registration=$(complete -p trellane-cli) || { echo "no completion for trellane-cli" >&2; exit 1; }
        function=${registration#*-F }; function=${function%% *}
        line=$3 words=() word=""
        for ((k = 0; k < ${#line}; k++)); do
            c=${line:k:1}
            case $c in
                " ") [[ -n $word ]] && words+=("$word"); word="" ;;
                [:=]) [[ -n $word ]] && words+=("$word"); words+=("$c"); word="" ;;
                *) word+=$c ;;
            esac
        done
        words+=("$word")
        COMP_WORDS=("${words[@]}") COMP_CWORD=$((${#words[@]} - 1))
        COMP_LINE=$line COMP_POINT=${#line} COMP_TYPE=9 COMP_KEY=9
        cd "$4"
        "$function" trellane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | xargs
    ' _ "$framework" "$script" "$1" "$scratch/work"
}

failed=0
for case in "${cases[@]}"; do
    line=${case%%|*} expected=${case#*|}
    actual=$(complete_line "$line")
    if [ "$actual" != "$expected" ]; then
        echo "FAIL: '$line': expected '$expected', got '$actual'"
        failed=1
    fi
done

# The values come from `list --selectors`; when it fails (no board), nothing is offered and
# its message does not land on the terminal.
: >"$scratch/calls"
out=$(STUB_FAIL=1 complete_line "trellane-cli --device " 2>&1)
[ -z "$out" ] || { echo "FAIL: with list failing, got '$out'"; failed=1; }
[ "$(cat "$scratch/calls")" = "list --selectors" ] ||
    { echo "FAIL: the stub was called with '$(cat "$scratch/calls")'"; failed=1; }

[ "$failed" -eq 0 ] && echo "completion ok: ${#cases[@]} lines"
exit "$failed"
