#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Puts the project's licence tag at the top of every source file that lacks it:
#   C++ sources and headers          // SPDX-License-Identifier: MIT   (line 1)
#   shell scripts                    # SPDX-License-Identifier: MIT    (after the #! line)
#   CMake files, completion scripts  # SPDX-License-Identifier: MIT    (line 1)
# Images, text, desktop and metadata files, fuzz corpora and build output are left alone.
# Running it again changes nothing.
# Usage: scripts/add-spdx.sh [--check | --list] [folder]   (default: this checkout)
#   --check  change nothing; list the files that lack the tag and exit 1 if there are any,
#            else say how many files carry it
#   --list   print the files it looks at: the tracked ones, or all in a source archive
set -euo pipefail
check=0 list=0
[ "${1-}" = --check ] && { check=1; shift; }
[ "${1-}" = --list ] && { list=1; shift; }
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
tag="SPDX-License-Identifier: MIT"

# Tracked files in a git checkout; every file but build output elsewhere (a source archive).
list_files() {
    if git -C "$root" rev-parse --show-toplevel >/dev/null 2>&1 &&
        [ "$(git -C "$root" rev-parse --show-toplevel)" = "$root" ]; then
        git -C "$root" ls-files
    else
        (cd "$root" && find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune \
            -o -type f -print | sed 's|^\./||')
    fi
}

# Sets `comment` to what opens the file's tag, or to nothing for a file that takes none.
# Builtins only: this runs once per file.
comment_for() {
    local path=$1 first=""
    comment=""
    case $path in
        tests/fuzz/corpus/*) return ;;
        *.cpp | *.h | *.hpp | *.cc | *.h.in) comment="//" ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh) comment="#" ;;
        resources/completion/*) comment="#" ;;
        *)
            IFS= read -r first <"$root/$path" 2>/dev/null || true
            [[ $first =~ ^#!.*[/\ ](ba|da|z)?sh( |$) ]] && comment="#"
            ;;
    esac
    return 0
}

# sed -i keeps the file's mode; an empty file has no line to anchor on.
insert_tag() {
    local file=$1 line=$2 shebang=$3
    if [ ! -s "$file" ]; then
        printf '%s\n' "$line" >"$file"
    elif [ "$shebang" -eq 1 ]; then
        sed -i "1a $line" "$file"
    else
        sed -i "1i $line" "$file"
    fi
}

if [ "$list" -eq 1 ]; then
    list_files
    exit 0
fi

missing=0 tagged=0
while IFS= read -r path; do
    [ -f "$root/$path" ] && [ ! -L "$root/$path" ] || continue
    comment_for "$path"
    [ -n "$comment" ] || continue
    line="$comment $tag"
    # The tag belongs on line 2 after a #! line, on line 1 otherwise.
    first="" second="" rest=""
    { IFS= read -r first; IFS= read -r second; IFS= read -r rest; } <"$root/$path" || true
    shebang=0
    [[ $first == '#!'* ]] && shebang=1
    if [ "$shebang" -eq 1 ]; then [ "$second" = "$line" ] && { tagged=$((tagged + 1)); continue; }
    else [ "$first" = "$line" ] && { tagged=$((tagged + 1)); continue; }; fi
    if [[ "$first$second$rest" == *"$tag"* ]]; then
        # Tagged, but not where the tag belongs: a person decides which line moves.
        echo "SPDX line out of place: $path"
        missing=$((missing + 1))
    elif [ "$check" -eq 1 ]; then
        echo "no SPDX line: $path"
        missing=$((missing + 1))
    else
        insert_tag "$root/$path" "$line" "$shebang"
        echo "tagged $path"
    fi
done < <(list_files)

if [ "$missing" -gt 0 ]; then
    [ "$check" -eq 1 ] && echo "$missing files lack '$tag' at the top: run scripts/add-spdx.sh"
    exit 1
fi
[ "$check" -eq 1 ] && echo "$tagged source files carry '$tag'"
exit 0
