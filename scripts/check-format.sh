#!/usr/bin/env bash
# check-format.sh [--list]: fails when a C++ file of the tree differs from what
# clang-format makes of it with the repository's .clang-format; with --list, names every
# such file and the number of lines it would change, and still fails.
# Apply the format with: git ls-files '*.cpp' '*.hpp' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
    echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi
list=${1:-}
# Each file's count of changed lines, formatted on every core at once.
counts=$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' \
                     'fuzz/*.cpp' 'fuzz/*.hpp' 'schema/*.cpp' 'schema/*.hpp' |
    FORMAT="$format" xargs -P "$(nproc)" -I{} sh -c \
        'n=$("$FORMAT" --style=file "$1" | diff "$1" - | grep -c "^[<>]"); [ "$n" -eq 0 ] || echo "$1 $n"' _ {})
files=0 lines=0
while read -r file changed; do
    [ -n "$file" ] || continue
    files=$((files + 1)) lines=$((lines + changed))
    if [ "$list" = --list ]; then echo "$file: $changed line(s)" >&2; fi
done <<< "$counts"
if [ "$files" -gt 0 ]; then
    echo "check-format: $files file(s) differ from .clang-format in $lines line(s)" >&2
    exit 1
fi
echo "check-format: every file follows .clang-format"
