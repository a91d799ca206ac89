#!/usr/bin/env bash
# A person's run of the real program: a fresh folder with generated data and an equipment list,
# a private X server and session bus, and person_run.py driving it with real input events.
#   person_run.sh PROGRAM GENERATOR SHOTS_DIR
set -euo pipefail
PROGRAM=$(realpath "$1")
GENERATOR=$(realpath "$2")
SHOTS=$(realpath -m "$3")
HERE=$(cd "$(dirname "$0")" && pwd)

WORK=$(mktemp -d /tmp/qll-person-run.XXXXXX)
XPID=""
cleanup() {
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/folder" "$WORK/config/Veltor System"
rm -rf "$SHOTS" && mkdir -p "$SHOTS"
# Two days ending today: the start-up range (yesterday 07:00 to today 07:00) holds data.
"$GENERATOR" --rows 50000 --db "$WORK/folder/DataBase/LoadData.mdb" \
  --equipment-ini "$WORK/config/Veltor System/Norvane.conf" >/dev/null

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XPID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$WORK/display")
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "X server $DISPLAY does not answer"; cat "$WORK/xvfb.log"; exit 1; }

export XDG_CONFIG_HOME="$WORK/config"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
# Debian's python sees python3-pyatspi, python3-openpyxl.
timeout 600 dbus-run-session -- /usr/bin/python3 "$HERE/person_run.py" \
  --program "$PROGRAM" --folder "$WORK/folder" --equipment "$WORK/config/Veltor System/Norvane.conf" --shots "$SHOTS"
