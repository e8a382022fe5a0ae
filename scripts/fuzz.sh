#!/usr/bin/env bash
# Builds the fuzz target, seeds its corpus from the scenario library, replays
# the saved regression inputs, then fuzzes for a bounded time (default 120 s;
# `scripts/fuzz.sh 3600` for an hour). Fails on any finding and prints the
# number of executions. The corpus in build/fuzz/corpus grows run by run;
# findings land in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

fuzzer=build/fuzz/tests/fuzz/linkinit_fuzz
seeds=build/fuzz/seeds
corpus=build/fuzz/corpus
findings=build/fuzz/findings
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$findings"
shopt -s nullglob
scenarios=(scenarios/*.toml)
build/fuzz/tests/fuzz/linkinit_fuzz_seed "$seeds" "${scenarios[@]}"
echo "fuzz: ${#scenarios[@]} seeds from scenarios/"

regressions=(tests/fuzz/regressions/*)
if ((${#regressions[@]})); then
  "$fuzzer" "${regressions[@]}" 2>"$findings/regressions.log" ||
    { cat "$findings/regressions.log"; echo "fuzz: a saved regression input fails"; exit 1; }
fi

log="$findings/fuzz.log"
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds" 2>"$log" || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
if ((status != 0)); then
  grep -E "^(finding:|SUMMARY:|==[0-9]+==ERROR)|runtime error|Test unit written" "$log" || tail -40 "$log"
  echo "fuzz: FAILED after ${runs:-?} executions; the input is in $findings/"
  exit 1
fi
echo "fuzz: ${runs:-?} executions in ${seconds} s, no finding (corpus: $(ls "$corpus" | wc -l) inputs)"
