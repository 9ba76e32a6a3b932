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

if [ "$mode" = tree ]; then
    git -C "$source" rev-parse >/dev/null 2>&1 || { echo "SKIP: not a git checkout"; exit 77; }
    bash "$script" --check "$source"
    echo "every source file carries its SPDX line"
    exit 0
fi

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$source" && git ls-files -z | tar --null -T - -cf -) | tar -xf - -C "$copy"
git -C "$copy" init -q && git -C "$copy" add -A
printf 'int untracked;\n' >"$copy/untracked.cpp"
# "<mode> <md5> ./<path>" for each file of the copy.
snapshot() {
    (cd "$copy" && join -j 2 -o 1.1,2.1,0 \
        <(find . -path ./.git -prune -o -type f -printf '%m %p\n' | sort -k 2) \
        <(find . -path ./.git -prune -o -type f -print0 | xargs -0 md5sum | sort -k 2) |
        awk '{print $1, $2, $3}')
}
before=$(snapshot)

tagged=$(bash "$script" "$copy") || fail "add-spdx.sh failed: $tagged"
[ "$(grep -c '^tagged ' <<<"$tagged")" -gt 10 ] || fail "only $(grep -c '^tagged ' <<<"$tagged") files tagged"
bash "$script" --check "$copy" >/dev/null || fail "files still untagged after the script: $(bash "$script" --check "$copy")"

again=$(bash "$script" "$copy") || fail "second run failed"
[ -z "$again" ] || fail "second run changed files: $again"

after=$(snapshot)
# Every file that changed was tagged and kept its mode; nothing else changed.
changed=$( (diff <(echo "$before") <(echo "$after") || true) | grep '^>' | awk '{print $4}' | sed 's|^\./||' | sort)
[ "$changed" = "$(grep '^tagged ' <<<"$tagged" | cut -d' ' -f2 | sort)" ] ||
    fail "files changed that the script did not report"
diff <(echo "$before" | awk '{print $1, $3}') <(echo "$after" | awk '{print $1, $3}') >/dev/null ||
    fail "a file's mode changed"
grep -q 'SPDX' "$copy/untracked.cpp" && fail "an untracked file was tagged"

for path in $changed; do
    file="$copy/$path"
    case $path in
        *.cpp | *.h | *.h.in)
            [ "$(head -n 1 "$file")" = "// SPDX-License-Identifier: MIT" ] || fail "$path: line 1 is $(head -n 1 "$file")"
            ;;
        *)
            if head -n 1 "$source/$path" | grep -q '^#!'; then
                [ "$(head -n 1 "$file")" = "$(head -n 1 "$source/$path")" ] || fail "$path: #! line moved"
                [ "$(sed -n 2p "$file")" = "# SPDX-License-Identifier: MIT" ] || fail "$path: line 2 is $(sed -n 2p "$file")"
            else
                [ "$(head -n 1 "$file")" = "# SPDX-License-Identifier: MIT" ] || fail "$path: line 1 is $(head -n 1 "$file")"
            fi
            ;;
    esac
    # The rest of the file is what it was.
    diff <(grep -vxF -e "// SPDX-License-Identifier: MIT" -e "# SPDX-License-Identifier: MIT" "$file") \
        "$source/$path" >/dev/null || fail "$path: more than the tag changed"
done
for expected in CMakeLists.txt scripts/test.sh src/CMakeLists.txt; do
    grep -qxF "$expected" <<<"$changed" || fail "$expected was not tagged"
done
echo "add-spdx.sh tagged $(wc -l <<<"$changed") files, once, and only them"
