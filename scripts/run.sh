#!/usr/bin/env bash
# Builds the program and starts it in a ready-to-try workspace folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target QuarnLoaderLogAnalysis
WS=${QLL_WORKSPACE:-$ROOT/workspace}
mkdir -p "$WS/config/Veltor System"
# The workspace reads its own equipment list, never the user's.
[ -f "$WS/config/Veltor System/Norvane.conf" ] || cp "$ROOT/scripts/Norvane.conf.example" "$WS/config/Veltor System/Norvane.conf"
cd "$WS"
XDG_CONFIG_HOME="$WS/config" exec "$ROOT/build/QuarnLoaderLogAnalysis"
