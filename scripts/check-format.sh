#!/usr/bin/env bash
# check-format.sh [--list]: fails when a C++ file of the tree differs from what
# clang-format makes of it with the repository's .clang-format; with --list, names every
# such file and the number of places it would change, and still fails.
# Apply the format with: git ls-files '*.cpp' '*.hpp' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
    echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi
list=${1:-}
# One clang-format process per batch of files, a batch per core: a process per file
# spent two thirds of the check starting up (45 s instead of 15 s on two cores).
# --dry-run reports each place that differs as "file:line:col: error: ...".
report=$(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' \
                      'fuzz/*.cpp' 'fuzz/*.hpp' 'schema/*.cpp' 'schema/*.hpp' |
    xargs -P "$(nproc)" -n 40 "$format" --style=file --dry-run 2>&1 || true)
counts=$(grep -E '^[^ :]+:[0-9]+:[0-9]+: (error|warning): code should be clang-formatted' <<<"$report" |
    cut -d: -f1 | sort | uniq -c || true)
if [ -z "$counts" ] && [ -n "$(grep -E '(error|warning):' <<<"$report" || true)" ]; then
    echo "check-format: clang-format failed:" >&2
    head -n 20 <<<"$report" >&2
    exit 2
fi
files=0 places=0
while read -r changed file; do
    [ -n "$file" ] || continue
    files=$((files + 1)) places=$((places + changed))
    if [ "$list" = --list ]; then echo "$file: $changed place(s)" >&2; fi
done <<< "$counts"
if [ "$files" -gt 0 ]; then
    echo "check-format: $files file(s) differ from .clang-format in $places place(s)" >&2
    exit 1
fi
echo "check-format: every file follows .clang-format"
