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

find src schema -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.in' \) | sort |
xargs grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null |
awk -v layers="$layers" '
    BEGIN {
        n = split(layers, rows, "\n")
        for (i = 1; i <= n; i++) {
            k = split(rows[i], f, " ")
            if (k < 2) continue
            folder[f[1]] = f[2]
            for (j = 3; j <= k; j++) may[f[1], f[j]] = 1
        }
    }
    # The layer of the longest folder that is a prefix of the path, or "".
    function layer_of(path,    name, best, best_len) {
        best = ""; best_len = 0
        for (name in folder)
            if (index(path, folder[name] "/") == 1 && length(folder[name]) > best_len) {
                best = name; best_len = length(folder[name])
            }
        return best
    }
    {
        file = substr($0, 1, index($0, ":") - 1)
        header = $0; sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
        from = layer_of(file)
        if (from == "") {
            if (!(file in reported)) print file ": its folder belongs to no layer (add it to the table)" > "/dev/stderr"
            reported[file] = 1; failures++; next
        }
        # Headers are included as "<folder below src>/..." or, for the schema, "schema/...".
        to = layer_of(header ~ /^schema\// ? header : "src/" header)
        if (to == "" || to == from || (from, to) in may) next
        print file ": layer " from " includes \"" header "\" of layer " to > "/dev/stderr"
        failures++
    }
    END {
        if (failures) { print "check-layers: " failures " finding(s) against the layer table" > "/dev/stderr"; exit 1 }
        print "check-layers: every include follows the layer order"
    }'
