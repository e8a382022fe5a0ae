#!/usr/bin/env bash
# Runs every scenario of the library (scenarios/) and of the QEMU test data
# (tests/data/qemu/) once on a bare 32-bit CPU under QEMU and once on the
# modelled platform, and compares them: one line per scenario, a summary,
# non-zero exit on any mismatch. Builds what it needs first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

command -v qemu-system-i386 >/dev/null || scripts/setup.sh --all

log=$(mktemp)
trap 'rm -f "$log"' EXIT
build() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
}
build cmake --preset host
build cmake --build --preset host --target linkinit
build cmake --preset target
build cmake --build --preset target

dirs=()
for d in scenarios tests/data/qemu; do
  [[ -d $d ]] && dirs+=("$d")
done
exec build/host/linkinit qemu --kernel build/target/linkinit-qemu-kernel.elf \
  --image build/target/linkinit.bin "${dirs[@]}" "$@"
