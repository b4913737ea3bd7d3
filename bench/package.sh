#!/usr/bin/env bash
# Package size: the Debian package left by `make package` beside what it installs and beside the
# built binaries, and the share of the asset tree (the embedded front end) in the program.
#   bench/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
debs=(build/korvane-print_*_"$(dpkg --print-architecture)".deb)
[ -f "${debs[0]}" ] || { echo "no package: run make package first" >&2; exit 1; }
deb=${debs[0]}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
size_in_deb() { dpkg-deb -c "$deb" | awk -v p="./usr/bin/$1" '$6 == p { print $3 }'; }

installed_kib=$(dpkg-deb -f "$deb" Installed-Size)
blob=$(stat -c %s build/host/assets/asset_tree.blob)
echo "package        $deb: $(mib "$(stat -c %s "$deb")") ($(dpkg-deb -f "$deb" Version), $(ar t "$deb" | grep "^data"))"
echo "installed      $(mib $((installed_kib * 1024)))"
for program in korvane-print label-printer-sim; do
  echo "$program $(mib "$(size_in_deb "$program")") stripped in the package, $(mib "$(stat -c %s "build/bin/$program")") as built"
done
echo "asset tree     $(mib "$blob") of korvane-print"
