#!/usr/bin/env bash
# A person's run of the real program: a fresh folder with generated data and an equipment list,
# a private X server and session bus, and person_run.py driving it with real input events.
#   person_run.sh PROGRAM GENERATOR SHOTS_DIR
set -euo pipefail
PROGRAM=$(realpath "$1")
GENERATOR=$(realpath "$2")
SHOTS=$(realpath -m "$3")
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=display.sh
source "$HERE/display.sh" qll-person-run

mkdir -p "$WORK/folder" "$WORK/config/Veltor System"
rm -rf "$SHOTS" && mkdir -p "$SHOTS"
# Two days ending today: the start-up range (yesterday 07:00 to today 07:00) holds data.
"$GENERATOR" --rows 50000 --db "$WORK/folder/DataBase/LoadData.mdb" \
  --equipment-ini "$WORK/config/Veltor System/Norvane.conf" >/dev/null

export XDG_CONFIG_HOME="$WORK/config"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
export NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
# Debian's python sees python3-pyatspi, python3-openpyxl.
timeout 600 dbus-run-session -- /usr/bin/python3 "$HERE/person_run.py" \
  --program "$PROGRAM" --folder "$WORK/folder" --equipment "$WORK/config/Veltor System/Norvane.conf" --shots "$SHOTS"
