#!/usr/bin/env bash
# Checks the flat image: LinkInitEntry at its first byte, no undefined
# symbol, and the same bytes when linked at another address (position
# independent, no load-time relocation), and debug information that names
# the sources from the repository root.
set -euo pipefail
dir=${1:-build/target}
elf=$dir/linkinit.elf
bin=$dir/linkinit.bin

entry=$(nm "$elf" | awk '$3 == "LinkInitEntry" { print $1 }')
start=$(readelf -SW "$elf" | awk '{ for (i = 1; i < NF; i++) if ($i == ".text") print $(i + 2) }')
if [[ -z "$entry" || "$entry" != "$start" ]]; then
  echo "check-image: LinkInitEntry ($entry) is not the first byte of .text ($start)" >&2
  exit 1
fi
undefined=$(nm -u "$elf")
if [[ -n "$undefined" ]]; then
  echo "check-image: undefined symbols:" >&2
  echo "$undefined" >&2
  exit 1
fi
if readelf -r "$elf" | grep -q "Relocation section"; then
  echo "check-image: the image carries relocations" >&2
  exit 1
fi
# The target build links the same objects at 0x345000 as well (the link
# compiles the whole module, so it is the build's own link command).
moved=$dir/moved/linkinit.bin
if [[ ! -f $moved ]]; then
  echo "check-image: no $moved: build the target first" >&2
  exit 1
fi
if ! cmp -s "$moved" "$bin"; then
  echo "check-image: the image differs when linked at 0x345000: it is not position independent" >&2
  exit 1
fi
# A board debugger maps an address to a source line from the repository root.
line=$(addr2line -e "$elf" "0x$entry")
if [[ "$line" != ./src/flow/entry.cpp:* ]]; then
  echo "check-image: the debug information names LinkInitEntry's source as '$line'," \
    "not ./src/flow/entry.cpp" >&2
  exit 1
fi
echo "check-image: $(stat -c %s "$bin") bytes, LinkInitEntry at offset 0, no undefined symbol," \
  "position independent, its source $line"
