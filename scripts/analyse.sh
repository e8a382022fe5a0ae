#!/usr/bin/env bash
# Static analysis of the module (src/), the modelled platform (model/) and the
# tool (tool/): clang-tidy with the checked-in .clang-tidy, over the host build
# and, for the module, over the target build too (its bare-metal backend);
# then cppcheck. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset host >/dev/null
cmake --preset target >/dev/null
# The tool includes the version header that the host build generates.
cmake --build --preset host --target linkinit_version_files >/dev/null
# Both builds pass gcc-only options that clang-tidy does not know; it reads
# copies of their compile commands without them.
gcc_only='s/ -f\(no-tree-loop-distribute-patterns\|no-defer-pop\|no-fat-lto-objects\|callgraph-info=[a-z,]*\|lto-partition=[a-z]*\|lto=auto\|lto\|no-move-loop-invariants\|no-partial-inlining\|no-ipa-modref\|no-combine-stack-adjustments\|no-if-conversion\|ira-region=[a-z]*\|no-expensive-optimizations\|no-tree-[a-z-]*\)//g; s/ -m\(preferred-stack-boundary=[0-9]*\|align-data=[a-z]*\)//g; s/ --param=[a-z-]*=[0-9]*//g'
mkdir -p build/analyse/host build/analyse/target
sed "$gcc_only" build/host/compile_commands.json >build/analyse/host/compile_commands.json
sed "$gcc_only" build/target/compile_commands.json >build/analyse/target/compile_commands.json

module=$(find src -name '*.cpp' | sort)
host_side=$(find model tool -name '*.cpp' | sort)
status=0
echo "analyse: clang-tidy (host build)"
printf '%s\n' $module $host_side |
  xargs -P "$jobs" -n 4 clang-tidy -p build/analyse/host --quiet 2>/dev/null || status=1
echo "analyse: clang-tidy (target build)"
printf '%s\n' $module |
  xargs -P "$jobs" -n 4 clang-tidy -p build/analyse/target --quiet 2>/dev/null || status=1

# cppcheck does not know the compiler's type macros that ground/types.h uses.
types=(-D__UINT8_TYPE__="unsigned char" -D__UINT16_TYPE__="unsigned short"
       -D__UINT32_TYPE__="unsigned int" -D__UINT64_TYPE__="unsigned long long"
       -D__INT32_TYPE__=int -D__SIZE_TYPE__="unsigned long")
# useStlAlgorithm is off: the module has no standard library, and the model's
# table lookups are written as the same plain loops.
cppcheck_args=(--enable=warning,style,performance,portability --std=c++20 --language=c++
               --inline-suppr --error-exitcode=1 --quiet --suppress=missingIncludeSystem
               --suppress=useStlAlgorithm "${types[@]}" -I src -I . -I include)
echo "analyse: cppcheck (host backend)"
cppcheck "${cppcheck_args[@]}" -I src/platform/host src model tool || status=1
echo "analyse: cppcheck (bare-metal backend)"
cppcheck "${cppcheck_args[@]}" -I src/platform/baremetal src || status=1

if ((status != 0)); then
  echo "analyse: FAILED"
  exit 1
fi
echo "analyse: clean"
