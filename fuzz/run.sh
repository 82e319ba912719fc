#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while (default 60 s).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-fuzz"
dpkg-query -W clang >/dev/null 2>&1 || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo; $sudo apt-get install -y -q clang libclang-rt-14-dev; }
CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DRELAY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_text fuzz_frames
"$build/fuzz/fuzz_text" -max_total_time="${1:-60}"
"$build/fuzz/fuzz_frames" -max_total_time="${1:-60}"
