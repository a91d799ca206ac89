#!/usr/bin/env bash
# Builds the program and starts it in a ready-to-try workspace folder.
# On the first start the workspace is seeded with a week of generated loader data and the
# matching equipment list; later starts reuse it. QLL_WORKSPACE picks another folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target QuarnLoaderLogAnalysis qll_generate
WS=${QLL_WORKSPACE:-$ROOT/workspace}
CONF="$WS/config/Veltor System/Norvane.conf"
mkdir -p "$WS/config/Veltor System"
if [ ! -f "$WS/DataBase/LoadData.mdb" ]; then
  echo "Seeding $WS with a week of generated data ..."
  "$ROOT/build/qll_generate" --rows 280000 --db "$WS/DataBase/LoadData.mdb" --equipment-ini "$CONF"
fi
[ -f "$CONF" ] || cp "$ROOT/scripts/Norvane.conf.example" "$CONF"
cd "$WS"
# The workspace reads its own equipment list, never the user's.
XDG_CONFIG_HOME="$WS/config" exec "$ROOT/build/QuarnLoaderLogAnalysis"
