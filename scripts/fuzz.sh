#!/usr/bin/env bash
# Builds the fuzz targets, seeds them from the scenario library, replays the
# saved regression inputs, then fuzzes for a bounded time: SECONDS (default
# 120) split between one call of the module (five sixths) and the scenario
# loader with the capture reader (the rest). `scripts/fuzz.sh 3600` runs an
# hour. Fails on any finding and prints the number of executions. Corpora
# grow run by run in build/fuzz/corpus*/; findings land in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
loader_seconds=$((seconds / 6 > 0 ? seconds / 6 : 1))
call_seconds=$((seconds - loader_seconds > 0 ? seconds - loader_seconds : 1))

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/tests/fuzz
seeds=build/fuzz/seeds
findings=build/fuzz/findings
rm -rf "$seeds"
mkdir -p "$seeds" "$findings" build/fuzz/corpus build/fuzz/corpus-scenario
shopt -s nullglob
scenarios=(scenarios/*.toml)
"$bin/linkinit_fuzz_seed" "$seeds" "${scenarios[@]}"
echo "fuzz: $(find "$seeds" -type f | wc -l) seeds from the ${#scenarios[@]} scenarios of scenarios/"

regressions=(tests/fuzz/regressions/*)
if ((${#regressions[@]})); then
  "$bin/linkinit_fuzz" "${regressions[@]}" >"$findings/regressions.log" 2>&1 ||
    { cat "$findings/regressions.log"; echo "fuzz: a saved regression input fails"; exit 1; }
fi

# fuzz NAME SECONDS CORPUS SEEDS: one bounded run; fails on a finding.
fuzz() {
  local name=$1 time=$2 corpus=$3 seed_dir=$4 status=0 runs
  local log="$findings/$name.log"
  "$bin/$name" -max_total_time="$time" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seed_dir" >"$log" 2>&1 ||
    status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((status != 0)); then
    grep -E "^(finding:|SUMMARY:|==[0-9]+==ERROR)|runtime error|Test unit written" "$log" ||
      tail -40 "$log"
    echo "fuzz: $name FAILED after ${runs:-?} executions; the input is in $findings/"
    exit 1
  fi
  echo "fuzz: $name: ${runs:-?} executions in $time s, no finding" \
    "(corpus: $(find "$corpus" -type f | wc -l) inputs)"
}

fuzz linkinit_fuzz "$call_seconds" build/fuzz/corpus "$seeds"
fuzz linkinit_fuzz_scenario "$loader_seconds" build/fuzz/corpus-scenario scenarios
