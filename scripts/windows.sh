#!/usr/bin/env bash
# The Windows build, cross-compiled on Debian 12: installs the MinGW-w64 compilers, Wine and
# NSIS; cross-builds Qt's base module and libmodbus once per machine into a cache outside
# the checkout; builds RelayTest.exe and relay-board-check.exe; packs the zip and the
# installer; and, on request, runs them under Wine against the virtual board.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  cat <<EOF
Usage: scripts/windows.sh [OPTION]...

Builds the Windows programs RelayTest.exe and relay-board-check.exe with MinGW-w64 and
packs them as RelayTest-<version>-win64.zip and RelayTest-<version>-setup.exe (NSIS).
The first run cross-builds Qt (about 32 min on a 2-core machine) and libmodbus into the
cache; later runs reuse it. The programs are a CMake build with the toolchain file
cmake/mingw-w64.cmake; its targets windows-runtime (programs and suites with their DLLs)
and windows-packages (zip and installer) are what this script builds.

  --cache-only    install the packages and build the cache (Qt, libmodbus), nothing else
  --wine-test     after packing, run the Windows build's tests under Wine (CTest in the
                  build folder, tests/windows/): the window suites, and the acceptance
                  checks (wine_acceptance.py) against virtual boards on COM12 and COM34
                  and behind network gateways: the installer, the installed window on
                  Xvfb and the uninstaller; the zip unpacked into an oddly named folder,
                  the echo cases against their Linux twins, the window through a
                  gateway, and relay-board-check.exe from there (RELAY_UPDATE_DOCS=1
                  renews docs/main-window-wine.png)
  --wine-only     run only the Wine checks, on what an earlier run built
  --has-cache     install and build nothing: exit 0 when the cross-built Qt is in the
                  cache, else say what is missing and exit 1 (CI runs the Windows part
                  only then)
  -j N            parallel compile jobs (default: 2)
  -h, --help      show this help and exit

Environment:
  RELAY_WINDOWS_CACHE  the cache of the cross-built Qt and libmodbus
                       (default: \$HOME/.cache/relay-board-windows)
  WIN_BUILD_DIR        the Windows build folder (default: build-windows in the checkout)
  BUILD_DIR            the Linux build that draws the icon and provides the virtual board,
                       the line monitor and the Linux window the Wine checks compare with
                       (default: build-windows/linux in the checkout; an existing build
                       keeps its configuration)
EOF
}

cache="${RELAY_WINDOWS_CACHE:-$HOME/.cache/relay-board-windows}"
wbuild="${WIN_BUILD_DIR:-$here/build-windows}"
jobs=2
do_programs=1
do_wine=0
has_cache=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cache-only) do_programs=0 ;;
    --wine-test) do_wine=1 ;;
    --wine-only) do_programs=0 do_wine=2 ;;
    --has-cache) has_cache=1 ;;
    -j) jobs="$2"; shift ;;
    -j*) jobs="${1#-j}" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "windows.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
  esac
  shift
done
lbuild="${BUILD_DIR:-$wbuild/linux}"

triplet=x86_64-w64-mingw32
qt_prefix="$cache/qt"
modbus_prefix="$cache/modbus"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The Qt that build_qt leaves behind, SQL driver included; libmodbus and SQLite take a
# minute, Qt half an hour.
if [ "$has_cache" -eq 1 ]; then
  if [ -f "$qt_prefix/.complete" ] && [ -f "$qt_prefix/plugins/sqldrivers/qsqlite.dll" ]; then
    exit 0
  fi
  echo "no cross-built Qt with its SQLite driver in $qt_prefix"
  exit 1
fi

# Progress: each stage says what it does and how long it took.
stage_start=0
stage() {
  stage_name="$1"
  stage_start=$(date +%s)
  echo "==> $stage_name" >&2
}
stage_done() {
  local s=$(($(date +%s) - stage_start))
  printf '==> %s: done in %dm%02ds\n' "$stage_name" $((s / 60)) $((s % 60)) >&2
}
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@"
}

# The source packages come from the same Debian archive the binaries come from.
add_deb_src() {
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  echo "Adding a deb-src entry for the Debian archive" >&2
  local list=/etc/apt/sources.list.d/debian.sources
  if [ -f "$list" ]; then
    sed 's/^Types: deb$/Types: deb-src/' "$list" | $sudo tee /etc/apt/sources.list.d/relay-windows-src.sources >/dev/null
  else
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/relay-windows-src.list >/dev/null
  fi
  apt_get update -q
}

install_packages() {
  stage "packages"
  local packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev cmake ninja-build pkg-config dpkg-dev perl
    qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-translations-l10n autoconf automake libtool tcl
    build-essential qt6-serialport-dev qt6-svg-dev libgl1-mesa-dev libmodbus-dev
    nsis zip unzip python3 wine wine64 fonts-wine fonts-liberation2 fonts-noto-cjk xvfb xdotool
    imagemagick
  )
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    apt_get update -q
    apt_get install -y -q --no-install-recommends "${missing[@]}"
  fi
  add_deb_src
  stage_done
}

# Unpacks a Debian source package once into $cache/src/<name>; prints its folder.
fetch_source() {
  local name="$1" dir
  dir="$(find "$cache/src/$name" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | head -1)"
  if [ -z "$dir" ]; then
    rm -rf "$cache/src/$name"
    mkdir -p "$cache/src/$name"
    (cd "$cache/src/$name" && apt-get source -q "$name" >&2)
    dir="$(find "$cache/src/$name" -mindepth 1 -maxdepth 1 -type d | head -1)"
  fi
  echo "$dir"
}

# The cache's Qt is built with the toolchain file of the tree, copied into the cache so that
# the cache stands on its own (the Qt it holds names that copy).
write_toolchain() {
  mkdir -p "$cache"
  cp "$here/cmake/mingw-w64.cmake" "$cache/mingw-w64.cmake"
}

# SQLite as one DLL, for Qt's SQLite driver: Debian's Qt source has none bundled. The host
# builds the one-file amalgamation (its generators need tclsh), MinGW-w64 compiles it.
build_sqlite() {
  stage "SQLite for Windows"
  local prefix="$cache/sqlite"
  if [ -f "$prefix/.complete" ]; then
    echo "reusing $prefix" >&2
    stage_done
    return
  fi
  local src
  src="$(fetch_source sqlite3)"
  rm -rf "$prefix" "$cache/build/sqlite"
  mkdir -p "$cache/build" "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/bin"
  cp -a "$src" "$cache/build/sqlite"
  local version
  version="$(cat "$src/VERSION")"
  # The DLL exports the public API only.
  local flags=(
    -O2 -DNDEBUG -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_UNLOCK_NOTIFY
    "-DSQLITE_API=__declspec(dllexport)"
  )
  (
    cd "$cache/build/sqlite"
    ./configure --disable-tcl
    nice -n 19 make sqlite3.c
    nice -n 19 $triplet-gcc-posix "${flags[@]}" -shared -static-libgcc sqlite3.c \
      -o "$prefix/bin/libsqlite3-0.dll" -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
    cp sqlite3.h sqlite3ext.h "$prefix/include/"
  ) >"$cache/build/sqlite.log" 2>&1 || { tail -30 "$cache/build/sqlite.log" >&2; exit 1; }
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
  touch "$prefix/.complete"
  rm -rf "$cache/build/sqlite"
  stage_done
}

# Qt's base module as DLLs: Core, Gui, Widgets, Sql (with the SQLite driver only), Test and
# the windows and offscreen platforms. The host's Qt 6.4.2 tools (moc, rcc, uic) run the
# build.
build_qt() {
  stage "Qt for Windows"
  # A Qt built before it had the SQL module is built again.
  if [ -f "$qt_prefix/.complete" ] && [ -f "$qt_prefix/plugins/sqldrivers/qsqlite.dll" ]; then
    echo "reusing $qt_prefix" >&2
    stage_done
    return
  fi
  local src
  src="$(fetch_source qt6-base)"
  write_toolchain
  local qbuild="$cache/build/qt"
  rm -rf "$qt_prefix"
  mkdir -p "$qbuild"
  local features=(
    # what the programs use
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_testlib=ON
    # SQLite from build_sqlite; no other database driver
    -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON
    -DSQLite3_INCLUDE_DIR="$cache/sqlite/include"
    -DSQLite3_LIBRARY="$cache/sqlite/lib/libsqlite3.dll.a"
    -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF -DFEATURE_sql_mysql=OFF
    -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF
    # left out: modules and plugins nothing here loads
    -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_opengl=OFF
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_imageformatplugin=OFF
    -DFEATURE_accessibility=ON
    # the Debian source has no wintab headers
    -DFEATURE_tabletevent=OFF
    -DQT_FEATURE_system_zlib=OFF
  )
  echo "configuring Qt from $src" >&2
  RELAY_WINDOWS_CACHE="$cache" nice -n 19 cmake -S "$src" -B "$qbuild" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/mingw-w64.cmake" -DRELAY_WINDOWS_CACHE="$cache" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    "${features[@]}" >"$cache/build/qt-configure.log" 2>&1 ||
    { tail -40 "$cache/build/qt-configure.log" >&2; exit 1; }
  echo "compiling Qt (-j$jobs, low priority; log: $cache/build/qt-build.log)" >&2
  nice -n 19 cmake --build "$qbuild" -j"$jobs" >"$cache/build/qt-build.log" 2>&1 ||
    { tail -40 "$cache/build/qt-build.log" >&2; exit 1; }
  nice -n 19 cmake --install "$qbuild" >"$cache/build/qt-install.log" 2>&1
  touch "$qt_prefix/.complete"
  rm -rf "$qbuild"
  echo "Qt installed in $qt_prefix ($(du -sh "$qt_prefix" | cut -f1))" >&2
  stage_done
}

# libmodbus as one DLL that needs only Windows' own.
build_modbus() {
  stage "libmodbus for Windows"
  if [ -f "$modbus_prefix/.complete" ]; then
    echo "reusing $modbus_prefix" >&2
    stage_done
    return
  fi
  local src
  src="$(fetch_source libmodbus)"
  rm -rf "$modbus_prefix" "$cache/build/modbus"
  mkdir -p "$cache/build"
  cp -a "$src" "$cache/build/modbus"
  (
    cd "$cache/build/modbus"
    ./autogen.sh
    ./configure --host=$triplet --prefix="$modbus_prefix" --enable-shared --disable-static \
      --without-documentation --disable-tests
    nice -n 19 make -C src -j"$jobs"
    make -C src install
    make install-pkgconfigDATA
  ) >"$cache/build/modbus.log" 2>&1 || { tail -30 "$cache/build/modbus.log" >&2; exit 1; }
  touch "$modbus_prefix/.complete"
  rm -rf "$cache/build/modbus"
  stage_done
}

# From the Linux tree, only what the Windows build needs: the icon drawing (the icon of the
# .exe and the installer) and, for the Wine checks, the virtual board, the line monitor
# (the wire of the echo cases) and the Linux window (their twins on Linux).
build_linux() {
  stage "Linux build of the icon drawing, the virtual board, the monitor and the window, in $lbuild"
  mkdir -p "$lbuild"
  # A build that is there already (CI's) keeps its type, so nothing is built twice.
  local type=()
  [ -f "$lbuild/CMakeCache.txt" ] || type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  cmake -S "$here" -B "$lbuild" -G Ninja "${type[@]}" >"$lbuild/configure.log" 2>&1 ||
    { tail -30 "$lbuild/configure.log" >&2; exit 1; }
  local targets=(icons virtual-relay-board relay-line-monitor RelayTest)
  [ "$do_wine" -ne 0 ] || targets=(icons)
  nice -n 10 cmake --build "$lbuild" -j"$jobs" --target "${targets[@]}"
  stage_done
}

# The program's icon as Windows wants it: one picture, 48 x 48, 256 colours.
make_icon() {
  local png
  png="$(find "$lbuild/packaging" -path '*hicolor/48x48/apps/*.png' | head -1)"
  [ -n "$png" ] || { echo "no 48x48 icon in $lbuild/packaging" >&2; exit 1; }
  convert "$png" -colors 256 "$wbuild/RelayTest.ico"
}

# The Windows build proper is a CMake build with the tree's toolchain file: the programs and
# the suites, their DLLs beside them (windows-runtime), then the zip and the installer
# (windows-packages; packaging/windows/).
build_programs() {
  stage "RelayTest.exe and relay-board-check.exe"
  make_icon
  # A folder configured by an earlier form of this script (Qt's qt-cmake) keeps its
  # toolchain: it is configured anew; the Wine prefix and the Linux build in it stay.
  local toolchain="$here/cmake/mingw-w64.cmake"
  if [ -f "$wbuild/CMakeCache.txt" ] &&
    ! grep -qx "CMAKE_TOOLCHAIN_FILE:[A-Z]*=$toolchain" "$wbuild/CMakeCache.txt"; then
    rm -rf "$wbuild/CMakeCache.txt" "$wbuild/CMakeFiles"
  fi
  RELAY_WINDOWS_CACHE="$cache" cmake -S "$here" -B "$wbuild" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DRELAY_WINDOWS_CACHE="$cache" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DRELAY_WINDOWS_ICON="$wbuild/RelayTest.ico" \
    >"$wbuild/configure.log" 2>&1 ||
    { tail -30 "$wbuild/configure.log" >&2; exit 1; }
  nice -n 10 cmake --build "$wbuild" -j"$jobs" --target windows-runtime
  stage_done
}

# What the build recorded about its packages (packaging/windows/windows-package.txt.in).
package_info() { sed -n "s/^$1=//p" "$wbuild/windows-package.txt"; }

pack() {
  stage "zip and installer"
  nice -n 10 cmake --build "$wbuild" --target windows-packages
  (cd "$(package_info folder)/.." && find "$(basename "$(package_info folder)")" -type f | sort) >&2
  local file
  for file in "$(package_info zip)" "$(package_info installer)"; do
    echo "$file: $(du -k "$file" | cut -f1) KiB" >&2
  done
  stage_done
}

install_packages
build_sqlite
build_qt
build_modbus
[ "$do_programs" -eq 1 ] || [ "$do_wine" -eq 2 ] || exit 0
mkdir -p "$wbuild"
if [ "$do_programs" -eq 1 ]; then
  build_linux
  build_programs
  pack
fi
if [ "$do_wine" -ne 0 ]; then
  [ "$do_programs" -eq 1 ] || build_linux
  stage "checks under Wine"
  # The build folder's tests: the window suites and the acceptance checks (the Linux build
  # named at configure time; a later --wine-only names it again).
  cmake -S "$here" -B "$wbuild" -DRELAY_LINUX_BUILD="$lbuild" >/dev/null
  status=0
  # -V: every check's PASS or FAIL line reaches the log, not only a failure's.
  (cd "$wbuild" && ctest -V --no-tests=error -j1) || status=$?
  # Qt Test's report reaches no console under Wine: each failed suite's file, then.
  for name in $(sed 's/^[0-9]*://' "$wbuild/Testing/Temporary/LastTestsFailed.log" 2>/dev/null); do
    [ -f "$wbuild/tests/windows/$name.txt" ] || continue
    echo "==> Qt Test's report of $name" >&2
    cat "$wbuild/tests/windows/$name.txt"
  done
  stage_done
  exit "$status"
fi
