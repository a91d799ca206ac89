#!/usr/bin/env bash
# Builds the .deb and checks that it is complete: installed into a throwaway root, the program's
# shared libraries all resolve, and the declared dependencies name the runtime packages.
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
cd "$BUILD"
rm -f quarn-loader-log-analysis_*.deb
cpack -G DEB >/dev/null
deb=$(ls quarn-loader-log-analysis_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
bin="$root/usr/bin/QuarnLoaderLogAnalysis"
test -x "$bin" || { echo "binary missing from $deb"; exit 1; }
reader="$root/usr/bin/QuarnLoaderAccessReader"
test -x "$reader" || { echo "Access reader missing from $deb"; exit 1; }
if ldd "$reader" | grep -q "not found"; then ldd "$reader" | grep "not found"; exit 1; fi
test -f "$root/usr/share/applications/quarn-loader-log-analysis.desktop" || { echo "desktop entry missing"; exit 1; }
test -f "$root/usr/share/icons/hicolor/scalable/apps/quarn-loader-log-analysis.svg" || { echo "icon missing"; exit 1; }
if ldd "$bin" | grep -q "not found"; then ldd "$bin" | grep "not found"; exit 1; fi
depends=$(dpkg-deb -f "$deb" Depends)
for pkg in libqt6widgets6 libqcustomplot2.1-qt6 libsqlite3-0 libxlsxwriter4 libzip4 libmdb3 fonts-noto-cjk; do
  case "$depends" in *"$pkg"*) ;; *) echo "Depends lacks $pkg: $depends"; exit 1 ;; esac
done
# Every library the binary links must come from a package the .deb depends on.
for lib in $(ldd "$bin" | awk '/=>/ {print $3}'); do
  pkg=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -n1 | cut -d: -f1) || true
  [ -z "$pkg" ] && continue
  case "$pkg" in libc6|libgcc-s1|libstdc++6) continue ;; esac
  case "$depends" in *"$pkg"*) ;; *)
    # Indirect libraries come with the direct ones' packages.
    direct=$(objdump -p "$bin" | awk '/NEEDED/ {print $2}')
    name=$(basename "$lib")
    if echo "$direct" | grep -qx "$name"; then echo "Depends lacks $pkg (for $name)"; exit 1; fi ;;
  esac
done
echo "package $deb: complete (Depends: $depends)"
