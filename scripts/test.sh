#!/usr/bin/env bash
# Builds both builds and runs every test. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --all

echo "== host build and unit tests"
cmake --preset host >/dev/null
cmake --build --preset host
ctest --preset host

echo "== host build with clang (warnings as errors) and unit tests"
cmake --preset clang >/dev/null
cmake --build --preset clang
ctest --preset clang

echo "== host tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

echo "== static analysis"
scripts/analyse.sh

echo "== fuzzing"
scripts/fuzz.sh 120

echo "== target image"
cmake --preset target >/dev/null
cmake --build --preset target
target/check-image.sh build/target
target/qemu/compare-library.sh
target/check-caller-abi.sh build/target

echo "all tests passed"
