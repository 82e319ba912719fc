#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, then configures and
# builds into build/ (or $BUILD_DIR). Packages already present are not fetched again.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev libgl1-mesa-dev libfontconfig-dev
  libmodbus-dev libzstd-dev
  fonts-noto-cjk fonts-liberation2
  # The translations: lupdate and lrelease, and Qt's own catalogues (standard buttons).
  qt6-l10n-tools qt6-translations-l10n
  mbpoll
  # Tests on any day: the suites that read the clock run again at chosen dates and zones;
  # the window's time stamps are checked under German and Chinese locales as well.
  faketime locales tzdata
  qt6-svg-dev desktop-file-utils appstream lintian dpkg-dev file man-db xvfb xdotool
  # The check's records: Qt's SQLite and PostgreSQL drivers; a PostgreSQL server that the
  # tests start themselves; Chromium, in which the tests open the report page.
  libqt6sql6-sqlite libqt6sql6-psql postgresql chromium
)
# npm fetches the report page's charting library (npm ci, pinned by its lockfile). A
# machine that has Node.js from elsewhere already has npm; Debian's npm needs Debian's
# Node.js.
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi

# The window's time stamps are tested under a German and a Chinese locale too.
for wanted in de_DE zh_CN; do
  if ! locale -a 2>/dev/null | grep -qix "$wanted.utf-\?8"; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Generating the locale $wanted.UTF-8"
    $sudo localedef -i "$wanted" -c -f UTF-8 "$wanted.UTF-8"
  fi
done

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j"$(nproc)"
