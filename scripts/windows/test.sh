#!/usr/bin/env bash
# Builds the Windows programs and the test suite (build.sh --tests) and runs every test program
# under Wine, in a Wine prefix of its own under build-win64/, with a private X server for the
# windows. Extra arguments go to each test program (e.g. --gtest_filter=...).
#   bash scripts/windows/test.sh [--no-build] [GTEST ARGS...]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
if [ "${1:-}" = "--no-build" ]; then
  shift
else
  bash scripts/windows/build.sh --tests
fi
{ read -r qt; read -r prefix; } < <(bash scripts/windows/deps.sh)
build=$root/build-win64
host=x86_64-w64-mingw32

export WINEPREFIX=$build/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { winepath -w "$1" 2>/dev/null; }
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
# A display of our own: the first free number from 90 on.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$display
sleep 1
[ -d "$WINEPREFIX" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
# A crash writes its backtrace to the log instead of waiting on Wine's crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

dirs=("$build/deploy" "$qt/bin" "$prefix/bin" "/usr/lib/gcc/$host/12-posix" "/usr/$host/lib")
WINEPATH=""
for d in "${dirs[@]}"; do WINEPATH+="$(winpath "$d");"; done
export WINEPATH
# Wine hands no QT_* variable to Windows programs, so QT_PLUGIN_PATH cannot name the plugins. With
# the deployed Qt DLLs first on the path, Qt looked beside them, found no offscreen plugin and
# waited on a message box nobody could answer. A qt.conf beside the programs names Qt's folder.
for d in "$build" "$build/tests"; do
  printf '[Paths]\nPrefix=%s\n' "$(winpath "$qt" | tr '\\' /)" >"$d/qt.conf"
done
export QLL_WINDOWS_TESTS=1
# Qt's offscreen platform on Windows reads fonts from one folder only, named by QT_QPA_FONTDIR,
# which Wine does not hand over: the tests take it from QLL_TEST_FONTDIR. It holds the fonts the
# Linux runs get from fontconfig, Korean included.
fonts=$build/test-fonts
mkdir -p "$fonts"
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
         /usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc; do
  [ -f "$f" ] && ln -sf "$f" "$fonts/"
done
QLL_TEST_FONTDIR=$(winpath "$fonts")
export QLL_TEST_FONTDIR

# QLL_WINE_EXCLUDE: tests to leave out of this run (a gtest filter's list), so that the rest of
# their program runs while one of them is looked into.
exclude=${QLL_WINE_EXCLUDE:-}
filter=()
[ -n "$exclude" ] && filter=("--gtest_filter=-$exclude")

failed=()
passed=0 failures=0 skipped=0
# The programs write Windows line ends.
count() { tr -d '\r' <"$2" | sed -n "s/^\[  $1 *\] \([0-9]*\) tests\?, listed below:\?$/\1/p; s/^\[  $1 *\] \([0-9]*\) tests\?\.$/\1/p" | head -1; }
for t in test_common test_ado test_access test_workbook test_spread test_chartfx test_ui test_app test_db test_query \
         test_maintenance test_charts; do
  exe=$build/tests/$t.exe
  [ -f "$exe" ] || continue
  log=$build/tests/$t.wine.log
  echo "== $t"
  start=$(date +%s)
  (cd "$build/tests" && timeout "${QLL_WINE_TEST_TIMEOUT:-600}" wine "$exe" --gtest_brief=1 "${filter[@]}" "$@") >"$log" 2>&1 || failed+=("$t")
  # --gtest_brief prints each failed test once and no failure count.
  p=$(count PASSED "$log"); s=$(count SKIPPED "$log")
  f=$(tr -d '\r' <"$log" | grep -cE '^\[  FAILED  \] [A-Za-z]' || true)
  passed=$((passed + ${p:-0})); failures=$((failures + ${f:-0})); skipped=$((skipped + ${s:-0}))
  echo "   ${p:-0} passed, ${f:-0} failed, ${s:-0} skipped in $(( $(date +%s) - start )) s"
  tr -d '\r' <"$log" | grep -E '^\[  (FAILED|SKIPPED) +\] [A-Za-z]' | sed 's/ (.*//' || true
done
[ ${#failed[@]} -eq 0 ] || echo "failed under Wine: ${failed[*]} (logs: build-win64/tests/*.wine.log)"
echo "wine: $passed passed, $failures failed, $skipped skipped"
# QLL_WINE_KNOWN_FAILING names programs whose failures under Wine are not fixed yet: they run and
# are reported, and only the others decide the result.
deciding=()
for t in "${failed[@]}"; do
  [[ " ${QLL_WINE_KNOWN_FAILING:-} " == *" $t "* ]] && echo "not yet passing under Wine, reported only: $t" || deciding+=("$t")
done
[ ${#deciding[@]} -eq 0 ]
