#!/usr/bin/env bash
# The program for 64-bit Windows, cross-built here with MinGW-w64, and its installer:
#   bash scripts/windows/build.sh [--tests]
# makes build-win64/ with QuarnLoaderLogAnalysis.exe, QuarnLoaderAccessReader.exe and the DLLs they
# need (build-win64/deploy/), and build-win64/quarn-loader-log-analysis-VERSION-setup.exe.
# --tests also builds the test programs (scripts/windows/test.sh runs them under Wine).
# The libraries are built once into $QLL_WIN64_CACHE (default ~/.cache/qll-win64) by deps.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON

{ read -r qt; read -r prefix; } < <(bash scripts/windows/deps.sh)
[ -n "$prefix" ] || { echo "the libraries for Windows could not be built" >&2; exit 1; }
host=x86_64-w64-mingw32
build=$root/build-win64
reader=OFF
[ -f "$prefix/lib/pkgconfig/libmdb.pc" ] && reader=ON
[ $reader = OFF ] && echo "warning: no libmdb for Windows: the program is built without its Access reader" >&2

export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export QLL_WIN64_PREFIXES="$qt;$prefix"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$qt;$prefix" -DQT_HOST_PATH=/usr \
  -DQLL_ACCESS_READER=$reader -DQLL_BUILD_TESTS=$tests >/dev/null
targets=(QuarnLoaderLogAnalysis)
[ $reader = ON ] && targets+=(QuarnLoaderAccessReader)
if [ $tests = ON ]; then
  targets+=(test_common test_ado test_access test_workbook test_spread test_chartfx test_ui test_app test_db test_query
            test_maintenance test_charts qll_generate qllprobe)
fi
nice -n 10 cmake --build "$build" -j"${QLL_JOBS:-2}" --target "${targets[@]}"

# The DLLs each program needs, found by its import table among Qt's, ours and the MinGW runtime's.
dlldirs=("$qt/bin" "$prefix/bin" "/usr/lib/gcc/$host/12-posix" "/usr/$host/lib")
deploy=$build/deploy
rm -rf "$deploy"
mkdir -p "$deploy"/{platforms,styles,imageformats}
copy_needed() {
  local file=$1 dll d found
  # Import tables name DLLs in any letter case (libpq's says LIBPQ.dll).
  for dll in $($host-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -n "$(find "$deploy" -maxdepth 1 -iname "$dll")" ] && continue
    for d in "${dlldirs[@]}"; do
      found=$(find "$d" -maxdepth 1 -iname "$dll" | head -1)
      if [ -n "$found" ]; then
        cp "$found" "$deploy/"
        copy_needed "$deploy/$(basename "$found")"
        break
      fi
    done
  done
}
cp "$build/QuarnLoaderLogAnalysis.exe" "$deploy/"
[ $reader = ON ] && cp "$build/QuarnLoaderAccessReader.exe" "$deploy/"
cp "$qt/plugins/platforms/qwindows.dll" "$deploy/platforms/"
cp "$qt/plugins/styles/"*.dll "$deploy/styles/"
cp "$qt/plugins/imageformats/"*.dll "$deploy/imageformats/"
for f in "$deploy"/*.exe "$deploy"/*/*.dll; do copy_needed "$f"; done
$host-strip --strip-unneeded "$deploy"/*.exe "$deploy"/*.dll "$deploy"/*/*.dll 2>/dev/null || true
cp scripts/Norvane.conf.example "$deploy/"

version=$(sed -n 's/^project(QuarnLoaderLogAnalysis VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
makensis -V2 -DVERSION="$version" -DDEPLOY="$deploy" -DOUTFILE="$build/quarn-loader-log-analysis-$version-setup.exe" \
  scripts/windows/installer.nsi
echo "$build/quarn-loader-log-analysis-$version-setup.exe"
