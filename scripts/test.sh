#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest. The window tests
# use Qt's offscreen platform: no display is needed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
cd "$build"
ctest --output-on-failure -j2 --timeout 600
