#!/usr/bin/env bash
# Builds the Debian package: installs what is missing and builds (scripts/setup.sh), then
# packs the built programs into build/relay-board-test_<version>_<arch>.deb.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
cd "$build"
cpack -G DEB
ls -1 "$build"/relay-board-test_*.deb
