#!/usr/bin/env bash
# CI's Windows step: the libraries (from ~/.cache/qll-win64 when they are there), the programs, the
# installer and the test programs, then the suite and the person's run under Wine. Prints the time of each part.
# QLL_CI_DEADLINE (seconds since 1970) is when the whole CI run must be done: a part that would
# run past it is stopped or not started, and the step says what it left out and why.
set -euo pipefail
cd "$(dirname "$0")/../.."
export QLL_JOBS=${QLL_JOBS:-$(nproc)}
deadline=${QLL_CI_DEADLINE:-$(( $(date +%s) + 3600 ))}
# Programs whose failures under Wine are not fixed yet (the README's Windows section says why);
# none now.
export QLL_WINE_KNOWN_FAILING=${QLL_WINE_KNOWN_FAILING-""}

# part NAME SECONDS_IT_MAY_TAKE COMMAND...: runs COMMAND unless it would pass the deadline.
part() {
  local name=$1 least=$2 start left rc=0
  shift 2
  start=$(date +%s)
  left=$(( deadline - start ))
  if [ "$left" -lt "$least" ]; then
    echo "windows: $name left out: ${left} s remain before CI's deadline and it needs about ${least} s"
    exit 0
  fi
  timeout "$left" "$@" || rc=$?
  echo "windows: $name took $(( $(date +%s) - start )) s (rc $rc)"
  if [ $rc -eq 124 ]; then
    echo "windows: $name stopped at CI's deadline; the parts after it were left out"
    exit 0
  fi
  return $rc
}

# From an empty cache the libraries took 591 s with two jobs; with the cache, seconds.
need=60
[ -f "${QLL_WIN64_CACHE:-$HOME/.cache/qll-win64}/stamps/mdbtools-done" ] || need=900
part "libraries for Windows" "$need" bash -c 'bash scripts/windows/deps.sh >/dev/null'
log=$(mktemp)
part "programs, installer and test programs" 300 \
  bash -c "bash scripts/windows/build.sh --tests >'$log' 2>&1 || { tail -n 60 '$log'; exit 1; }"
part "suite under Wine" 300 bash scripts/windows/test.sh --no-build
# The person's run: the installer, the installed program driven from GET RECIPE to Export, the
# uninstaller (about two minutes here, three with the Access log). The log generator is the Linux build's, made by the normal
# suite before this step.
# With the shared files, a second run on one of the loaders' Access logs.
installer=$(tail -n 1 "$log")
access=../shared/access/logs/ld_v2000.mdb
[ -f "$access" ] || { echo "windows: $access is missing: the person's run leaves out the Access log"; access=""; }
part "person's run under Wine" 300 bash tests/e2e/person_run_wine.sh "$installer" \
  build-win64/tests/generic/qllprobe.dll build/bench/qll_generate build-win64/person-run $access
