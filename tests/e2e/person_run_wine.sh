#!/usr/bin/env bash
# The person's run of the Windows program under Wine: the installer run silently into a Wine
# prefix of its own, the equipment list written to the registry, a log generated into the data
# folder the installer made, then person_run.py driving the installed program with real input
# events, reading its controls from the qllprobe plugin. Last, the uninstaller.
# With ACCESS_LOG (an Access log with its rows beside it as ACCESS_LOG.expected.jsonl), a second
# run of the program on that log in the place of the log.
#   person_run_wine.sh INSTALLER PROBE_DLL GENERATOR SHOTS_DIR [ACCESS_LOG]
set -euo pipefail
INSTALLER=$(realpath "$1")
PROBE=$(realpath "$2")
GENERATOR=$(realpath "$3")
SHOTS=$(realpath -m "$4")
ACCESS=${5:+$(realpath "$5")}
HERE=$(cd "$(dirname "$0")" && pwd)

# shellcheck source=display.sh
source "$HERE/display.sh" qll-person-wine
at_exit() { wineserver -k 2>/dev/null || true; }
# Wine links Documents and the desktop to the home folder: a home of the run's own.
mkdir -p "$WORK/home"
export HOME=$WORK/home WINEPREFIX=$WORK/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$SHOTS" && mkdir -p "$SHOTS"

wineboot -i >/dev/null 2>&1
wineserver -w
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

# Installed for this user, without a question.
wine "$INSTALLER" /S
wineserver -w
user_dir=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')")
local_dir=$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")
install="$local_dir/Programs/Quarn Loader Log Analysis"
program="$install/QuarnLoaderLogAnalysis.exe"
[ -f "$program" ] || { echo "the installer put no program at $program"; exit 1; }
data=$(find -L "$user_dir" -maxdepth 3 -type d -path '*/Quarn Loader Log Analysis/DataBase' | head -1)
[ -n "$data" ] || { echo "the installer made no data folder under $user_dir"; exit 1; }
menu=$(find "$WINEPREFIX/drive_c" -type f -iname 'Quarn Loader Log Analysis.lnk' | head -1)
[ -n "$menu" ] || { echo "the installer made no Start-menu entry"; exit 1; }
echo "installed: $program; data folder: ${data%/DataBase}; Start menu: ${menu#"$WINEPREFIX/"}"

# Two days ending today, and their equipment list, in the registry as the program reads it there.
ini=$WORK/Norvane.conf
"$GENERATOR" --rows 50000 --db "$data/LoadData.mdb" --equipment-ini "$ini" >/dev/null
put_registry() {
  # regedit reads a .reg file as UTF-16 with its BOM, as Windows writes them.
  python3 "$HERE/equipment_reg.py" "$@" | iconv -f UTF-8 -t UTF-16 >"$WORK/equipment.reg"
  wine regedit /S "$(winepath -w "$WORK/equipment.reg")"
  wineserver -w
}
put_registry --ini "$ini"

# The probe, in Qt's folder for generic plugins beside the program.
mkdir -p "$install/generic"
cp "$PROBE" "$install/generic/"

timeout 600 /usr/bin/python3 "$HERE/person_run.py" --wine \
  --program "$program" --folder "${data%/DataBase}" --equipment "$ini" --shots "$SHOTS"

if [ -n "$ACCESS" ]; then
  # The loader's log is an Access file at the same place; its equipments in the registry.
  mv "$data/LoadData.mdb" "$WORK/generated.mdb"
  cp "$ACCESS" "$data/LoadData.mdb"
  put_registry --jsonl "$ACCESS.expected.jsonl"
  timeout 600 /usr/bin/python3 "$HERE/person_run.py" --wine --program "$program" --folder "${data%/DataBase}" \
    --access-expected "$ACCESS.expected.jsonl" --shots "$SHOTS/access"
  cmp -s "$ACCESS" "$data/LoadData.mdb" || { echo "the Access log was changed"; exit 1; }
fi

rm -rf "$install/generic"
wine "$install/Uninstall.exe" /S
wineserver -w
# NSIS's uninstaller copies itself away and removes the folder from there: give it a moment.
for _ in $(seq 50); do [ -e "$program" ] || break; sleep 0.2; done
[ ! -e "$program" ] || { echo "the uninstaller left $program"; exit 1; }
[ -f "$data/LoadData.mdb" ] || { echo "the uninstaller removed the user's log"; exit 1; }
echo "uninstalled; the data folder and its log stay"
