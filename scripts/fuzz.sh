#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on its seed corpus.
#   scripts/fuzz.sh [seconds per target, default 60]
# QLL_FUZZ_SEED fixes the random seed, so a short run repeats the inputs of a longer one.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
bash scripts/deps.sh clang libclang-rt-14-dev
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DQLL_FUZZ=ON -DQLL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target FuzzXls FuzzXlsx FuzzConnectionString FuzzJetDialect
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
status=0
for t in FuzzXls FuzzXlsx FuzzConnectionString FuzzJetDialect; do
  corpus="$BUILD/corpus/$t"
  mkdir -p "$corpus" "$BUILD/crashes/$t"
  cp -n fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "== $t for ${SECONDS_PER_TARGET}s"
  if ! QT_QPA_PLATFORM=offscreen "$BUILD/fuzz/$t" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=2048 -timeout=10 ${QLL_FUZZ_SEED:+-seed=$QLL_FUZZ_SEED} \
       -artifact_prefix="$BUILD/crashes/$t/" -print_final_stats=1 "$corpus" 2>"$BUILD/$t.log"; then
    echo "$t FAILED: see $BUILD/$t.log and $BUILD/crashes/$t/"; tail -n 30 "$BUILD/$t.log"; status=1
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$BUILD/$t.log" | tr '\n' ' '; echo
  fi
done
exit $status
