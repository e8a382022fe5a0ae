#!/usr/bin/env bash
# Checks that a C caller built with -mregparm=3 calls the image correctly
# through the header's LinkInitEntryFn: its code puts the block on the stack
# (not only in EAX), and the whole library, run under QEMU by a test kernel
# whose call goes through that caller, matches the modelled platform.
set -euo pipefail
dir=${1:-build/target}
tool=${2:-build/host/linkinit}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

caller=$dir/CMakeFiles/linkinit_qemu_regparm_caller.dir/target/qemu/header_caller.c.obj
kernel=$dir/linkinit-qemu-kernel-regparm.elf
for f in "$caller" "$kernel" "$tool"; do
  [[ -e $f ]] || { echo "check-caller-abi: $f missing (build the host and target presets)" >&2; exit 1; }
done

# The caller receives the block in EDX; cdecl wants it at (%esp) at the call.
body=$(objdump -d --no-show-raw-insn "$caller" |
  awk '/<CallThroughHeader>:/ { on = 1; next } on && /^$/ { exit } on { $1 = ""; print }')
if ! grep -Eq 'push +%edx|mov +%edx,\(%esp\)' <<<"$body" || ! grep -Eq 'call +\*' <<<"$body"; then
  echo "check-caller-abi: the -mregparm=3 caller does not push the block before the call:" >&2
  echo "$body" >&2
  exit 1
fi

dirs=()
for d in scenarios tests/data/qemu; do
  [[ -d $d ]] && dirs+=("$d")
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$tool" qemu --kernel "$kernel" --image "$dir/linkinit.bin" "${dirs[@]}" >"$log"; then
  grep -v '^PASS' "$log" >&2
  echo "check-caller-abi: calls through the header from a -mregparm=3 caller fail under QEMU" >&2
  exit 1
fi
echo "check-caller-abi: the -mregparm=3 caller pushes the block;" \
  "$(tail -1 "$log" | sed 's/^qemu: //') under QEMU through it"
