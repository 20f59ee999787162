#!/usr/bin/env bash
# write-settings.sh [folder]: writes the settings files the service reads beside its
# executable (default build/release/src/host of this checkout; a relative folder is taken
# from the current directory), each only when it is missing:
#   FDConnectionDefs.ini     "DEFAULT" and "MSSQL_Demo" on the embedded demo database
#                            tovrel_demo.db in that folder
#   TovrelWinServiceAPI.ini  [Decrypt] demo values of the key shared with the clients
# Existing files are never touched, so a real configuration stays as it is.
set -euo pipefail
# A folder given is taken from where the script is run; the default is the checkout's.
if [ $# -ge 1 ]; then
  dir=$(realpath -m -- "$1")
else
  dir=$(realpath -m -- "$(dirname "$0")/../build/release/src/host")
fi
mkdir -p "$dir"
umask 077  # the files may come to hold passwords and keys

if [ ! -e "$dir/FDConnectionDefs.ini" ]; then
  cat > "$dir/FDConnectionDefs.ini" <<'INI'
; Connection definitions of the Tovrel API service. Both point at the embedded demo
; database beside the executable; see README.md to point them at SQL Server.
[DEFAULT]
DriverID=SQLite
Database=tovrel_demo.db

[MSSQL_Demo]
DriverID=SQLite
Database=tovrel_demo.db
INI
  echo "write-settings: wrote $dir/FDConnectionDefs.ini" >&2
fi

if [ ! -e "$dir/TovrelWinServiceAPI.ini" ]; then
  cat > "$dir/TovrelWinServiceAPI.ini" <<'INI'
; Values shared with the client programs (demo values: replace them with the clients').
[Decrypt]
StartKey=17291
Multiplier=52845
Addend=22719
INI
  echo "write-settings: wrote $dir/TovrelWinServiceAPI.ini" >&2
fi
