#!/usr/bin/env bash
# Builds the program and runs every test.
#   scripts/test.sh              normal build (build/)
#   scripts/test.sh --sanitize   the same suite built with AddressSanitizer and UBSan (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/deps.sh
if [ "${1:-}" = "--sanitize" ]; then
  BUILD=${BUILD_DIR:-build-asan}
  cmake -S . -B "$BUILD" -DQLL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  BUILD=${BUILD_DIR:-build}
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)"
# The server tests run on a throwaway PostgreSQL cluster unless QLL_TEST_PG names a server already.
if [ -z "${QLL_TEST_PG:-}" ]; then
  PGDIR=$(mktemp -d /tmp/qll-pg.XXXXXX)
  trap 'bash "$ROOT/scripts/pg-cluster.sh" stop "$PGDIR"' EXIT
  QLL_TEST_PG=$(bash scripts/pg-cluster.sh start "$PGDIR")
  export QLL_TEST_PG
fi
cd "$BUILD"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
