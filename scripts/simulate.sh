#!/usr/bin/env bash
# The main job: build the host toolkit and play the bring-up of the built-in
# default platform, boot by boot. Extra arguments go to `linkinit simulate`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset host >/dev/null
cmake --build --preset host --target linkinit >/dev/null
exec build/host/linkinit simulate "$@"
