#!/usr/bin/env bash
# Builds the libraries the program needs for 64-bit Windows with MinGW-w64, each from Debian's own
# source package, into a cache folder kept between runs (a library is built again only when its
# Debian version changes):
#   bash scripts/windows/deps.sh [CACHE]      (default: $QLL_WIN64_CACHE or ~/.cache/qll-win64)
# Qt comes from ../shared/windows/qt6.4.2-mingw64.tar.xz beside the checkout (or $QLL_SHARED/windows)
# when it is there, and is otherwise built from Debian's qt6-base the same way (about an hour on two
# cores).
# Prints nothing on stdout but the two prefixes (Qt, the others), one a line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cache=${1:-${QLL_WIN64_CACHE:-$HOME/.cache/qll-win64}}
mkdir -p "$cache"/{src,build,stamps}
cache=$(cd "$cache" && pwd)
prefix=$cache/prefix
mkdir -p "$prefix"/{bin,lib/pkgconfig,include}
exec 3>&1 1>&2
jobs=${QLL_JOBS:-2}
host=x86_64-w64-mingw32
export DEBIAN_FRONTEND=noninteractive

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
need=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev cmake ninja-build make
      pkg-config dpkg-dev xz-utils bzip2 perl tcl bison flex autoconf automake libtool ccache qt6-base-dev qt6-base-dev-tools wine wine64 nsis xvfb xauth
      fonts-noto-cjk fonts-dejavu-core)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Source packages need a deb-src entry (the same one the Qt recipe adds).
if [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee /etc/apt/sources.list.d/qlla-src.sources >/dev/null
  $SUDO apt-get update -qq
fi

tc=$here/mingw64.cmake
nicely() { nice -n 10 "$@"; }

# srcver PACKAGE: the Debian version of its source in the archive.
srcver() { apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -1; }

# unpack PACKAGE: the patched Debian source tree, fresh, in $cache/build/PACKAGE; prints its path.
unpack() {
  local pkg=$1 ver dir
  ver=$(srcver "$pkg")
  dir=$cache/build/$pkg
  rm -rf "$dir"
  (cd "$cache/src" && dpkg-source --no-check -x "${pkg}_${ver#*:}.dsc" "$dir" >&2 2>/dev/null ||
    { apt-get source --download-only -qq "$pkg=$ver" >&2 && dpkg-source --no-check -x "${pkg}_${ver#*:}.dsc" "$dir" >&2; }) ||
    return 1
  echo "$dir"
}

# built PACKAGE: true when the cache holds this Debian version of it.
built() { [ -f "$cache/stamps/$1-$(srcver "$1")" ]; }
stamp() { rm -f "$cache/stamps/$1"-*; touch "$cache/stamps/$1-$(srcver "$1")"; }

cmake_dep() {  # SOURCE BUILD [ARGS...]
  local src=$1 bld=$2
  shift 2
  QLL_WIN64_PREFIXES="$prefix;$qt" nicely cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix;$qt" "$@"
  nicely cmake --build "$bld" -j"$jobs"
  cmake --install "$bld"
}

# --- Qt
qt=$cache/qt6-mingw64
if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  tarball=${QLL_SHARED:-$root/../shared}/windows/qt6.4.2-mingw64.tar.xz
  if [ -f "$tarball" ]; then
    echo "Qt: unpacking $tarball"
    tar xJf "$tarball" -C "$cache"
  else
    echo "Qt: building from Debian's qt6-base source (about an hour)"
    nicely bash "$here/build-qt-mingw.sh" "$cache/build/qt" "$qt"
  fi
fi

# --- zlib: Debian's own MinGW build (libz-mingw-w64-dev)
cp -u /usr/$host/lib/zlib1.dll "$prefix/bin/"

# --- SQLite: the amalgamation made from the source tree, built as a DLL with Debian's options.
if ! built sqlite3; then
  src=$(unpack sqlite3)
  mkdir -p "$src/native" && (cd "$src/native" && ../configure -q >/dev/null && nicely make -s sqlite3.c)
  opts=$(sed -n '/^export CFLAGS += /,/[^\\]$/p' "$src/debian/rules" | grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[0-9]*\)\?')
  # shellcheck disable=SC2086
  nicely $host-gcc-posix -O2 -shared -o "$prefix/bin/libsqlite3-0.dll" "$src/native/sqlite3.c" $opts \
    -DSQLITE_API='__declspec(dllexport)' -DSQLITE_THREADSAFE=1 -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
  cp "$src/native/sqlite3.h" "$src/native/sqlite3ext.h" "$prefix/include/"
  ver=$(srcver sqlite3)
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: SQLite\nDescription: SQL database engine\nVersion: %s\nLibs: -L${libdir} -lsqlite3\nCflags: -I${includedir}\n' \
    "$prefix" "${ver%%-*}" >"$prefix/lib/pkgconfig/sqlite3.pc"
  stamp sqlite3
fi

# --- libzip
if ! built libzip; then
  src=$(unpack libzip)
  cmake_dep "$src" "$src/win64" -DBUILD_SHARED_LIBS=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF \
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  stamp libzip
fi

# --- libxlsxwriter (its own minizip and tmpfileplus, as upstream ships them)
if ! built libxlsxwriter; then
  src=$(unpack libxlsxwriter)
  cmake_dep "$src" "$src/win64" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
  [ -f "$prefix/lib/pkgconfig/xlsxwriter.pc" ] ||
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\nName: libxlsxwriter\nDescription: xlsx writer\nVersion: 1.1.4\nLibs: -L${libdir} -lxlsxwriter\nCflags: -I${includedir}\n' \
      "$prefix" >"$prefix/lib/pkgconfig/xlsxwriter.pc"
  stamp libxlsxwriter
fi

# --- QCustomPlot (Debian adds the CMake build)
if ! built qcustomplot; then
  src=$(unpack qcustomplot)
  cmake_dep "$src" "$src/win64" -DBUILD_SHARED_LIBS=ON -DUSE_QT_VERSION=6 -DQT_HOST_PATH=/usr
  stamp qcustomplot
fi

# --- GoogleTest
if ! built googletest; then
  src=$(unpack googletest)
  cmake_dep "$src" "$src/win64" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON
  stamp googletest
fi

# --- OpenSSL, for libpq's sslmode=verify-full
if ! built openssl; then
  src=$(unpack openssl)
  (cd "$src" && ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib \
     shared no-tests >/dev/null && nicely make -s -j"$jobs" build_libs && make -s install_dev install_runtime_libs)
  stamp openssl
fi

# --- libpq (PostgreSQL's client library) with OpenSSL
if ! built postgresql-15; then
  src=$(unpack postgresql-15)
  (cd "$src" && ./configure -q --host=$host --prefix="$prefix" --without-readline --without-zlib --without-icu \
     --with-openssl --with-includes="$prefix/include" --with-libraries="$prefix/lib" >/dev/null &&
   for d in src/include src/common src/port src/interfaces/libpq; do nicely make -s -C "$d" -j"$jobs"; done &&
   make -s -C src/include install && make -s -C src/interfaces/libpq install)
  stamp postgresql-15
fi

# --- libmdb of mdbtools, without GLib (its own small stand-in), for the Access reader.
# Bookworm's mdbtools source files are missing from the archive (404). Trixie's (1.0.1) are there,
# but not its .dsc: the two tarballs are fetched through a private apt list of trixie's sources,
# checked against that list's signed checksums, and unpacked by hand.
mdbtools_source() {
  local apt=$cache/apt-trixie dir=$cache/build/mdbtools f sum mdbver
  local o=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt/parts" -o Dir::State::Lists="$apt/lists")
  mkdir -p "$apt/parts" "$apt/lists/partial"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: trixie\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    >"$apt/parts/trixie-src.sources"
  $SUDO apt-get "${o[@]}" update -qq >&2 || return 1
  mdbver=$(apt-cache "${o[@]}" showsrc mdbtools | sed -n 's/^Version: //p' | sort -V | tail -1)
  (cd "$cache/src" && $SUDO apt-get "${o[@]}" source --download-only -qq "mdbtools=$mdbver" >&2) || true
  for f in "mdbtools_${mdbver%-*}.orig.tar.gz" "mdbtools_$mdbver.debian.tar.xz"; do
    sum=$(apt-cache "${o[@]}" showsrc mdbtools | sed -n '/^Checksums-Sha256:/,/^[^ ]/p' | awk -v f="$f" '$3 == f {print $1}' | head -1)
    [ -n "$sum" ] && echo "$sum  $cache/src/$f" | sha256sum -c --quiet - >&2 || return 1
  done
  rm -rf "$dir" && mkdir -p "$dir"
  tar xzf "$cache/src/mdbtools_${mdbver%-*}.orig.tar.gz" -C "$dir" --strip-components=1 &&
    tar xJf "$cache/src/mdbtools_$mdbver.debian.tar.xz" -C "$dir" || return 1
  if [ -f "$dir/debian/patches/series" ]; then
    (cd "$dir" && while read -r p; do [ -z "$p" ] || patch -s -p1 <"debian/patches/$p" || exit 1; done \
       < <(grep -v '^#' debian/patches/series)) || return 1
  fi
  echo "$dir"
}
if [ ! -f "$cache/stamps/mdbtools-done" ] || [ ! -f "$prefix/lib/pkgconfig/libmdb.pc" ]; then
  if src=$(mdbtools_source); then
    # MinGW's locale_t is _locale_t, and its text conversion goes through Windows' UTF-8 code page
    # (msvcrt has no UTF-8 locale: Korean texts came out garbled).
    (cd "$src" && patch -s -p1 <"$here/mdbtools-windows.patch" && autoreconf -fi >/dev/null 2>&1 &&
     ./configure -q --host=$host --prefix="$prefix" --disable-glib --disable-man --disable-static >/dev/null &&
     nicely make -s -C src/libmdb -j"$jobs" && make -s -C src/libmdb install && make -s -C include install &&
     cp libmdb.pc "$prefix/lib/pkgconfig/") &&
      { rm -f "$cache/stamps/mdbtools-"*; dpkg-parsechangelog -l "$src/debian/changelog" -S Version >"$cache/stamps/mdbtools-done"; }
  else
    echo "mdbtools: Debian's source package cannot be fetched; the Access reader is left out" >&2
  fi
fi

echo "$qt" >&3
echo "$prefix" >&3
