#!/usr/bin/env bash
# Checks the flat image: LinkInitEntry at its first byte, no undefined
# symbol, and the same bytes when linked at another address (position
# independent, no load-time relocation).
set -euo pipefail
dir=${1:-build/target}
elf=$dir/linkinit.elf
bin=$dir/linkinit.bin
root=$(cd "$(dirname "$0")/.." && pwd)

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
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The objects of the real link, in its order (the map lists them as LOAD lines).
mapfile -t objects < <(awk '$1 == "LOAD" && $2 ~ /\.obj$/ { print $2 }' "$dir/linkinit.map")
ld -m elf_i386 -static -nostdlib --no-undefined --gc-sections --no-warn-rwx-segments \
  --defsym=LINKINIT_LINK_ADDRESS=0x00345000 -T "$root/target/linker.ld" -o "$tmp/moved.elf" \
  "${objects[@]}"
objcopy -O binary "$tmp/moved.elf" "$tmp/moved.bin"
if ! cmp -s "$tmp/moved.bin" "$bin"; then
  echo "check-image: the image differs when linked at 0x345000: it is not position independent" >&2
  exit 1
fi
echo "check-image: $(stat -c %s "$bin") bytes, LinkInitEntry at offset 0, no undefined symbol," \
  "position independent"
