#!/usr/bin/env bash
# The long run under the sanitizers: builds the tree with AddressSanitizer, its leak
# checker and UndefinedBehaviorSanitizer (in build-asan/, as scripts/test.sh --sanitize
# does), then drives the window against a virtual board twice: once healthy, once with
# the board spoiling about 1 % of the requests. Any leak, error or outcome that does not
# match what the board did fails the run. Takes many minutes; progress goes to stderr.
#
#   scripts/soak.sh [--quick]     --quick: a tenth of the commands
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan_build="${ASAN_BUILD_DIR:-$here/build-asan}"
scale=1
case "${1:-}" in
  "") ;;
  --quick) scale=10 ;;
  -h|--help) sed -n '2,8p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "scripts/soak.sh: unknown option \"$1\" (try --help)" >&2; exit 2 ;;
esac

"$here/scripts/setup.sh" >/dev/null
cmake -S "$here" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DRELAY_SANITIZE=ON >/dev/null
cmake --build "$asan_build" --target soak
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

echo "== healthy board"
"$asan_build/bench/soak" --reads $((100000 / scale)) --clicks $((10000 / scale)) --sends $((1000 / scale))
# Every fault costs a time-out and the settling after it, so this run is ten times smaller.
echo "== board failing on 1 % of the requests"
"$asan_build/bench/soak" --reads $((10000 / scale)) --clicks $((1000 / scale)) --sends $((100 / scale)) \
  --fault-rate 0.01
