#!/usr/bin/env bash
# The main job: build the host toolkit and play the bring-up of the built-in
# default platform, boot by boot. Extra arguments go to `linkinit simulate`.
# The build is quiet when it works; when it fails, its output is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake --preset host && cmake --build --preset host --target linkinit; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "simulate.sh: the build failed (output above)" >&2
  exit 1
fi
build/host/linkinit simulate "$@"
