#!/usr/bin/env bash
# Installs the Debian packages the build, the service and the tests need.
# Idempotent: prints nothing and touches nothing when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  libboost1.81-dev libboost-json1.81-dev
  libpcre2-dev zlib1g-dev
  libsqlite3-dev sqlite3
  unixodbc-dev odbcinst tdsodbc libsqliteodbc
  postgresql odbc-postgresql  # a server and its driver for the ODBC backend's tests
  libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  wrk iproute2 procps curl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}" >&2
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
