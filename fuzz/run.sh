#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while: fuzz/run.sh [SECONDS]
# (default 60 each). Each starts from its seed corpus in fuzz/corpus/<target>; what it
# learns goes to a scratch copy, so the repository is never written. A finding stops
# the run with its input saved under build-fuzz/findings/ and a non-zero exit.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-60}"
targets=(fuzz_integer_text fuzz_hex_bytes fuzz_reply_cutter fuzz_board_frame fuzz_frames)
# Longest input tried: a typed field holds far less than 512 characters; the board can be
# handed a little over two frames' worth of bytes before it must end a frame; a gateway's
# stream is cut over about four of its longest replies.
declare -A max_len=([fuzz_integer_text]=512 [fuzz_hex_bytes]=512 [fuzz_reply_cutter]=1024 [fuzz_board_frame]=1024 [fuzz_frames]=1024)

case "$seconds" in
  -h|--help)
    sed -n '2,5p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0 ;;
  ''|*[!0-9]*) echo "fuzz/run.sh: SECONDS must be a whole number, not \"$seconds\"" >&2; exit 2 ;;
esac

missing=()
for p in clang libclang-rt-14-dev ninja-build cmake qt6-base-dev qt6-serialport-dev libmodbus-dev pkg-config; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DRELAY_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
mkdir -p "$build/findings"
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  mkdir -p "$work"
  echo "== $t: $seconds s"
  "$build/fuzz/$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t-" "$work" "$here/fuzz/corpus/$t"
done
