#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence tag on the project's sources.
#   spdx-test.sh tree <source-dir>    every tracked source file carries its SPDX line
#   spdx-test.sh script <source-dir>  scripts/add-spdx.sh, run on a scratch copy of the tracked
#                                     files, tags every source file once, keeps #! lines first
#                                     and file modes, leaves data and untracked files alone, and
#                                     changes nothing when run again
set -euo pipefail
mode=$1 source=$(cd "$2" && pwd)
script="$source/scripts/add-spdx.sh"
fail() { echo "FAIL: $*"; exit 1; }

# A git checkout or a source archive alike: the script lists the tracked files, or every file
# of an archive.
if [ "$mode" = tree ]; then
    result=$(bash "$script" --check "$source") || fail "$result"
    count=${result%% *}
    # A tree where it found next to nothing is a listing gone wrong, not a tagged tree.
    [ "$count" -gt 100 ] || fail "only $count tagged source files found: $result"
    echo "$result"
    exit 0
fi

command -v git >/dev/null || { echo "SKIP: git is needed to compare the script's changes"; exit 77; }
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$source" && bash "$script" --list "$source" | tr '\n' '\0' | tar --null -T - -cf -) |
    tar -xf - -C "$copy"
# The tree is tagged already: take the tags out of the copy (line 1, or line 2 after a #! line;
# not from the script itself, whose comments quote the tag),
# so the script has them all to add again.
grep -rlZ --exclude-dir=.git --exclude=add-spdx.sh -e '^// SPDX-License-Identifier: MIT$' -e '^# SPDX-License-Identifier: MIT$' "$copy" |
    xargs -0 -r sed -i -e '1{\%^// SPDX-License-Identifier: MIT$%d;/^# SPDX-License-Identifier: MIT$/d}' \
        -e '2{/^# SPDX-License-Identifier: MIT$/d}'
git -C "$copy" init -q && git -C "$copy" add -A
printf 'int untracked;\n' >"$copy/untracked.cpp"

tagged=$(bash "$script" "$copy") || fail "add-spdx.sh failed: $tagged"
bash "$script" --check "$copy" >/dev/null || fail "files still untagged after the script: $(bash "$script" --check "$copy")"
again=$(bash "$script" "$copy") || fail "second run failed"
[ -z "$again" ] || fail "second run changed files: $again"
grep -q 'SPDX' "$copy/untracked.cpp" && fail "an untracked file was tagged"

# What changed, from git: "<path> <line the tag went to> <tag>" for each one-line addition.
# Anything else (a removed line, a second added line, a mode change) is reported as is.
changes=$(git -C "$copy" diff -U0 --no-color --no-ext-diff | awk '
    /^diff --git/ { next }
    /^(old|new) mode/ { print "MODE", $0; next }
    /^\+\+\+ b\// { path = substr($0, 7); next }
    /^(---|index) / { next }
    /^@@/ { split($3, at, ","); line = substr(at[1], 2); next }
    /^-/ { print "REMOVED", path; next }
    /^\+/ { print path, line, substr($0, 2); line++; next }')
grep -q '^MODE' <<<"$changes" && fail "a file's mode changed: $(grep '^MODE' <<<"$changes")"
grep -q '^REMOVED' <<<"$changes" && fail "lines were removed: $(grep '^REMOVED' <<<"$changes")"
changed=$(cut -d' ' -f1 <<<"$changes" | sort)
[ "$changed" = "$(grep '^tagged ' <<<"$tagged" | cut -d' ' -f2 | sort)" ] ||
    fail "the files that changed, each by one line, are not the ones the script reported"
[ "$(wc -l <<<"$changed")" -gt 10 ] || fail "only $(wc -l <<<"$changed") files tagged"

while read -r path line tag; do
    first=""
    IFS= read -r first <"$source/$path" || true
    case $path in
        *.cpp | *.h | *.h.in) expected="// SPDX-License-Identifier: MIT" ;;
        *) expected="# SPDX-License-Identifier: MIT" ;;
    esac
    [ "$tag" = "$expected" ] || fail "$path: tagged '$tag'"
    if [[ $first == '#!'* ]]; then
        [ "$line" = 2 ] || fail "$path: tag on line $line, not after the #! line"
    else
        [ "$line" = 1 ] || fail "$path: tag on line $line, not line 1"
    fi
done <<<"$changes"
for expected in CMakeLists.txt scripts/test.sh src/CMakeLists.txt; do
    grep -qxF "$expected" <<<"$changed" || fail "$expected was not tagged"
done
echo "add-spdx.sh tagged $(wc -l <<<"$changed") files, once, and only them"
