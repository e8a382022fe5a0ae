#!/usr/bin/env bash
# Builds both builds and runs every test. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --all

echo "== host build and unit tests"
cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

echo "== target image"
cmake --preset target >/dev/null
cmake --build --preset target
target/check-image.sh build/target
target/qemu/compare-library.sh

echo "all tests passed"
