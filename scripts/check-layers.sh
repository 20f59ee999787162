#!/usr/bin/env bash
# check-layers.sh [ROOT]: fails when a source file includes a header of a layer above its own,
# includes a project header it cannot place, or a library compiles a file of another
# folder. Each layer may include its own headers and those of the layers listed for it;
# the table is the one ARCHITECTURE.md describes. A file belongs to the layer whose path
# is its longest prefix: src/platform/data/tsql is "tsql", the lower part of the data
# layer that the rest of data builds on, and the program's main file is "main", not the
# host library it links.
set -euo pipefail
# ROOT (default: this checkout) holds the src/ and schema/ folders to check.
cd "${1:-$(dirname "$0")/..}"

# layer  folder or file                          may include
layers='
base         src/platform/base
text         src/platform/text                     base
service      src/platform/service                  base text
http         src/platform/http                     base text
tsql         src/platform/data/tsql                base text
data         src/platform/data                     base text tsql
web          src/platform/web                      base text http
rql          src/rql                               base text
persistence  src/persistence                       base text data tsql web rql
model        src/model                             base text data tsql web rql persistence
controllers  src/controllers                       base text data tsql web rql persistence model
schema       schema                                base text tsql
host         src/host                              base text service http tsql data web
main         src/host/tovrel_win_service_api.cpp   base text service http tsql data web rql persistence model controllers schema host
'

failures=0

# A library lists only the sources of its own folder: a file compiled by two libraries,
# or by one above its layer, escapes the table below.
if borrowed=$(grep -n '\.\./' $(find src schema -name CMakeLists.txt) 2>/dev/null); then
    echo "$borrowed" | sed 's/$/: a library compiles a file of another folder (give that folder its own library)/' >&2
    failures=$((failures + $(echo "$borrowed" | wc -l)))
fi

# Project headers are named from below src ("platform/...", "rql/...") or as "schema/...",
# in quotes or in angle brackets; a quoted name must be one of them.
project='platform|rql|persistence|model|controllers|host|schema'
find src schema -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.in' \) | sort |
xargs grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("|<('"$project"')/)' /dev/null |
awk -v layers="$layers" -v failures="$failures" '
    BEGIN {
        n = split(layers, rows, "\n")
        for (i = 1; i <= n; i++) {
            k = split(rows[i], f, " ")
            if (k < 2) continue
            folder[f[1]] = f[2]
            for (j = 3; j <= k; j++) may[f[1], f[j]] = 1
        }
    }
    # The layer of the longest folder (or the file itself) that is a prefix of the path, or "".
    function layer_of(path,    name, best, best_len) {
        best = ""; best_len = 0
        for (name in folder)
            if ((path == folder[name] || index(path, folder[name] "/") == 1) && length(folder[name]) > best_len) {
                best = name; best_len = length(folder[name])
            }
        return best
    }
    {
        file = substr($0, 1, index($0, ":") - 1)
        header = substr($0, index($0, ":") + 1)
        sub(/^[^"<]*["<]/, "", header); sub(/[">].*$/, "", header)
        from = layer_of(file)
        if (from == "") {
            if (!(file in reported)) print file ": its folder belongs to no layer (add it to the table)" > "/dev/stderr"
            reported[file] = 1; failures++; next
        }
        path = header ~ /^schema\// ? header : "src/" header
        to = layer_of(path)
        if (to == "" || (getline line < path) < 0) {
            print file ": includes \"" header "\", which is no header of a layer (name it from below src/)" > "/dev/stderr"
            failures++; next
        }
        close(path)
        if (to == from || (from, to) in may) next
        print file ": layer " from " includes \"" header "\" of layer " to > "/dev/stderr"
        failures++
    }
    END {
        if (failures) { print "check-layers: " failures " finding(s) against the layer table" > "/dev/stderr"; exit 1 }
        print "check-layers: every include follows the layer order"
    }'
