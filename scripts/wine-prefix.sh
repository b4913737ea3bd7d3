#!/usr/bin/env bash
# Makes the Wine prefixes the Windows tests run in, once. Usage: wine-prefix.sh DIR [COPY...]
# Each COPY is a copy of DIR: a prefix of its own costs a copy, not another wineboot.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh DIR [COPY...]}
if [ ! -f "$prefix/system.reg" ]; then
  WINEPREFIX="$prefix" WINEDEBUG=-all wineboot -i >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
fi
shift
for copy in "$@"; do
  if [ ! -f "$copy/system.reg" ]; then
    rm -rf "$copy"
    cp -a "$prefix" "$copy"
  fi
done
