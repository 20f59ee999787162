#!/usr/bin/env bash
# check-layers.sh: fails when a source file includes a header of a layer above its own.
# Each layer may include its own headers and those of the layers listed for it; the
# table is the one ARCHITECTURE.md describes. A folder belongs to the layer whose path
# is its longest prefix (src/platform/data/tsql is "tsql", not "data").
set -euo pipefail
cd "$(dirname "$0")/.."

# layer  folder                   may include
layers='
base         src/platform/base
text         src/platform/text        base
service      src/platform/service     base text
http         src/platform/http        base text
tsql         src/platform/data/tsql   base text
data         src/platform/data        base text tsql
web          src/platform/web         base text http
rql          src/rql                  base text
persistence  src/persistence          base text data tsql web rql
model        src/model                base text data tsql web rql persistence
controllers  src/controllers          base text data tsql web rql persistence model
schema       schema                   base text tsql
host         src/host                 base text service http tsql data web rql persistence model controllers schema
'

# layer_of <path below the checkout>: the layer of the longest matching folder, or nothing.
layer_of() {
    local path=$1 best="" best_len=0 name folder rest
    while read -r name folder rest; do
        [ -n "$name" ] || continue
        case "$path" in
            "$folder"/*) if [ ${#folder} -gt "$best_len" ]; then best=$name; best_len=${#folder}; fi ;;
        esac
    done <<< "$layers"
    echo "$best"
}

allowed_for() {
    local name folder rest
    while read -r name folder rest; do
        [ "$name" = "$1" ] && { echo "$rest"; return; }
    done <<< "$layers"
}

failures=0
while IFS= read -r file; do
    from=$(layer_of "$file")
    if [ -z "$from" ]; then
        echo "$file: its folder belongs to no layer (add it to the table)" >&2
        failures=$((failures + 1))
        continue
    fi
    allowed=" $(allowed_for "$from") $from "
    while IFS= read -r header; do
        # Headers are included as "<folder below src>/..." or, for the schema, "schema/...".
        case "$header" in
            schema/*) target=$(layer_of "$header") ;;
            *) target=$(layer_of "src/$header") ;;
        esac
        [ -n "$target" ] || continue
        case "$allowed" in
            *" $target "*) ;;
            *) echo "$file: layer $from includes \"$header\" of layer $target" >&2; failures=$((failures + 1)) ;;
        esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src schema -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.in' \) | sort)

if [ "$failures" -gt 0 ]; then
    echo "check-layers: $failures finding(s) against the layer table" >&2
    exit 1
fi
echo "check-layers: every include follows the layer order"
