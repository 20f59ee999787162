#!/usr/bin/env bash
# tidy.sh [--all | <commit>]: runs clang-tidy (.clang-tidy: bugprone-* and performance-*)
# over the sources as their trees compile them: src/, schema/ and tests/ from the release
# tree's compilation database (build/release, built first by scripts/build.sh release),
# bench/ and fuzz/ from the tidy tree's (build/tidy: the check tree's options with the
# benchmarks too, configured here, never built); on every core (JOBS); any finding fails.
#   --all     every source file. A clean run on a clean work tree records HEAD in
#             scripts/tidy-clean-commit: commit that file to move the record forward.
#   <commit>  the files changed since that commit (`main` for a branch's own changes)
#   (none)    the files changed since the commit scripts/tidy-clean-commit records, the
#             last at which the whole tree was clean: what the test command runs, so a
#             landing of several commits is checked whole
# The changed files are the changed and the new sources (committed or not), and for each
# changed header one source that includes it (a header's findings show in any source that
# reads it). Why not the whole tree in the test command: --all took 40 min of CPU for its
# 228 files (54 min on four jobs of a loaded machine), at least 20 min on CI's two cores,
# the command's whole budget; the changes since the record take a few minutes. Run --all
# after changing .clang-tidy, and after a landing, to move the record forward.
set -euo pipefail
cd "$(dirname "$0")/.."
tidy=$(command -v run-clang-tidy-14 || true)
if [ -z "$tidy" ]; then
    echo "tidy: clang-tidy is not installed (scripts/setup.sh installs it)" >&2
    exit 2
fi
tree=build/release
record=scripts/tidy-clean-commit
[ -f "$tree/compile_commands.json" ] || { echo "tidy: build the release tree first (scripts/build.sh release)" >&2; exit 2; }
bash scripts/build.sh tidy
jobs=${JOBS:-$(nproc)}
# One database as clang-tidy can read it: the release tree's, with the tidy tree's entries
# for bench/ and fuzz/. Each precompiled header is GCC's, which clang cannot load, so its
# header list is included instead (as code of the tree, not as a system header, so that
# findings in the headers it lists are reported). Prints every source, as a path below
# the checkout.
sources=$(python3 -c '
import json, os, sys
tree, extra = sys.argv[1], sys.argv[2]
out = os.path.abspath(tree + "/tidy")
entries = json.load(open(tree + "/compile_commands.json"))
known = {e["file"] for e in entries}  # a release tree built with the benchmarks has them already
entries += [e for e in json.load(open(extra + "/compile_commands.json"))
            if os.path.relpath(e["file"]).startswith(("bench/", "fuzz/")) and e["file"] not in known]
for entry in entries:
    words = entry["command"].split(" ")
    for i, word in enumerate(words):
        if word.endswith("/cmake_pch.hxx") and words[i - 1] == "-include":
            copy = os.path.join(out, os.path.relpath(word, os.path.abspath(tree)))
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            with open(word) as original, open(copy, "w") as header:
                header.writelines(l for l in original if "system_header" not in l)
            words[i] = copy
    entry["command"] = " ".join(words)
    if not os.path.abspath(entry["file"]).startswith(os.path.abspath(tree) + "/"):  # none generated
        print(os.path.relpath(entry["file"]))
os.makedirs(out, exist_ok=True)
json.dump(entries, open(out + "/compile_commands.json", "w"), indent=1)' "$tree" build/tidy | sort -u)

files=()
if [ "${1:-}" = --all ]; then
    mapfile -t files <<<"$sources"
    checked=$(git rev-parse HEAD; git status --porcelain)  # the record needs the same at the end
else
    base=${1:-$(cat "$record")}
    if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
        echo "tidy: commit $base is not in this clone (the record: $record; scripts/tidy.sh --all checks all)" >&2
        exit 2
    fi
    changed=$(sort -u <(git diff --name-only "$base" -- '*.cpp' '*.hpp') \
                      <(git ls-files --others --exclude-standard -- '*.cpp' '*.hpp'))
    # A changed header is read as part of a source that includes it: a changed one, or
    # else the includer that reads the fewest headers (ninja's record of each object's).
    headers=$(grep '\.hpp$' <<<"$changed" || true)
    readers=""
    if [ -n "$headers" ]; then
        readers=$(ninja -C "$tree" -t deps 2>/dev/null | python3 -c '
import os, sys
headers, changed, tree = set(sys.argv[1].split()), set(sys.argv[2].split()), sys.argv[3]
objects, deps = [], None
for line in sys.stdin:
    if line.strip() and not line[0].isspace():  # "object: #deps ..." starts an object
        deps = []
        objects.append(deps)
    elif line.strip() and deps is not None:
        deps.append(os.path.relpath(os.path.join(tree, line.strip())))
readers = {}
for deps in objects:
    if not deps or not deps[0].endswith(".cpp") or deps[0].startswith(tree + "/"): continue
    for header in headers.intersection(deps):
        readers.setdefault(header, []).append((deps[0] not in changed, len(deps), deps[0]))
print("\n".join(sorted({min(r)[2] for r in readers.values()})))' "$headers" "$changed" "$tree")
    fi
    mapfile -t files < <(sort -u <(printf '%s\n' "$changed" "$readers") | grep -Fxf <(printf '%s\n' "$sources") || true)
    echo "tidy: ${#files[@]} files, for the changes since $(git rev-parse --short "$base")"
fi
[ ${#files[@]} -gt 0 ] || exit 0
# run-clang-tidy takes regular expressions of the database's absolute paths.
mapfile -t patterns < <(printf "$PWD/%s\n" "${files[@]}" | sed 's/[.[\*^$+?(){}|]/\\&/g; s/.*/^&$/')
"$tidy" -p "$tree/tidy" -j "$jobs" -quiet "${patterns[@]}" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' > "$tree/tidy.log" || {
    grep -E '(warning|error): ' "$tree/tidy.log" | sort -u
    echo "tidy: findings above (whole output in $tree/tidy.log)" >&2
    exit 1
}
if [ "${1:-}" = --all ]; then
    if [ "$checked" = "$(git rev-parse HEAD)" ] && [ "$checked" = "$(git rev-parse HEAD; git status --porcelain)" ]; then
        git rev-parse HEAD > "$record"
        echo "tidy: the whole tree is clean at $(git rev-parse --short HEAD): recorded in $record (commit it)"
    else
        echo "tidy: the whole tree is clean, but the work tree had changes: nothing recorded"
    fi
fi
