#!/usr/bin/env bash
# The layer check finds each kind of fault in a copy of the tree: an include of a layer
# above (in quotes and in angle brackets), a header it cannot place, the host library
# including what only the program's main may, and a library compiling another folder's file.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$here/src" "$here/schema" "$work/"
bash "$here/scripts/check-layers.sh" "$work" >/dev/null

sed -i '1a #include <persistence/entity.hpp>' "$work/src/platform/data/pool.cpp"
sed -i '1a #include "model/registry.hpp"' "$work/src/rql/ast.cpp"
sed -i '1a #include "nowhere.hpp"' "$work/src/rql/parser.cpp"
sed -i '1a #include "controllers/controller.hpp"' "$work/src/host/main_wm.cpp"
sed -i 's/SOURCES ast.cpp/SOURCES ..\/model\/registry.cpp ast.cpp/' "$work/src/rql/CMakeLists.txt"
if report=$(bash "$here/scripts/check-layers.sh" "$work" 2>&1); then
    echo "the check passed a tree with five faults" >&2
    exit 1
fi
status=0
for expected in \
    'src/platform/data/pool.cpp: layer data includes "persistence/entity.hpp" of layer persistence' \
    'src/rql/ast.cpp: layer rql includes "model/registry.hpp" of layer model' \
    'src/rql/parser.cpp: includes "nowhere.hpp", which is no header of a layer' \
    'src/host/main_wm.cpp: layer host includes "controllers/controller.hpp" of layer controllers' \
    'src/rql/CMakeLists.txt:.*a library compiles a file of another folder' \
    'check-layers: 5 finding(s)'; do
    if ! grep -q -- "$expected" <<<"$report"; then
        echo "missing from the report: $expected" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] || echo "$report" >&2
exit "$status"
