#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest. The window tests
# use Qt's offscreen platform: no display is needed.
#
#   scripts/test.sh               every test, in build/ (or $BUILD_DIR)
#   scripts/test.sh --sanitize    then every test again, built with AddressSanitizer, its
#                                 leak checker and UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh --any-day     then the suites that read the clock (ctest -L clock) again
#                                 on other days and in other zones, under faketime
#   scripts/test.sh --fuzz[=S]    then each fuzz target for S seconds (60), see fuzz/run.sh
#   scripts/test.sh --all         all four, as CI runs it
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
asan_build="${ASAN_BUILD_DIR:-$here/build-asan}"
sanitize=0
any_day=0
fuzz_seconds=""
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    --any-day) any_day=1 ;;
    --fuzz) fuzz_seconds=60 ;;
    --fuzz=*) fuzz_seconds="${arg#--fuzz=}" ;;
    --all) sanitize=1; any_day=1; fuzz_seconds="${fuzz_seconds:-60}" ;;
    -h|--help) sed -n '2,11p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "scripts/test.sh: unknown option \"$arg\" (try --help)" >&2; exit 2 ;;
  esac
done

# Each stage says when it began and how long the one before it took, so that CI's log
# shows where its time goes.
stage_start=$(date +%s)
stage_name=""
stage() {
  local now
  now=$(date +%s)
  [ -z "$stage_name" ] || echo "== $stage_name took $(( (now - stage_start) / 60 )) min $(( (now - stage_start) % 60 )) s"
  stage_start=$now
  stage_name="$*"
  [ -z "$*" ] || echo "== $(date -u +%H:%M:%S) $*"
}

stage "build in $build"
"$here/scripts/setup.sh"

# One formatting for the whole tree: any C++ file that differs from .clang-format fails
# the run, with the lines that differ.
stage "format check"
mapfile -t sources < <(cd "$here" && { git ls-files "*.cpp" "*.h" 2>/dev/null || find src tests bench fuzz packaging -name "*.cpp" -o -name "*.h"; })
(cd "$here" && clang-format --dry-run --Werror "${sources[@]}")
stage "test in $build"
(cd "$build" && ctest --output-on-failure -j2 --timeout 600)

if [ "$any_day" = 1 ]; then
  # The product never pins its clock, so the tests must pass on every day: these are the
  # days and zones where a stamp changes its width, a day or a year ends during a run, a
  # night has 23 hours, or the local date is not the UTC date. Each run starts the shared
  # fake clock at its moment and lets it run on; monotonic time stays real, or every
  # bounded wait would last as long as the fake clock's step. Files keep their real times
  # (NO_FAKE_STAT): faking every stat made the font set-up of each window suite many
  # times slower, and no suite judges a file's time.
  any_day_runs=(
    "UTC|2027-03-05 10:00:00|a one-digit day"
    "UTC|2027-12-31 23:59:00|a minute before the year ends"
    "Europe/Berlin|2027-03-28 01:59:00|the night the clocks go forward in Berlin"
    "Pacific/Kiritimati||now, fourteen hours east of UTC"
  )
  for run in "${any_day_runs[@]}"; do
    IFS='|' read -r zone moment words <<<"$run"
    stage "the clock's suites in $zone${moment:+ from $moment}: $words"
    if [ -n "$moment" ]; then
      (cd "$build" && TZ="$zone" FAKETIME_DONT_FAKE_MONOTONIC=1 NO_FAKE_STAT=1 faketime "$moment" \
        ctest -L clock --output-on-failure -j2 --timeout 600)
    else
      (cd "$build" && TZ="$zone" ctest -L clock --output-on-failure -j2 --timeout 600)
    fi
  done
fi

if [ "$sanitize" = 1 ]; then
  stage "build with sanitizers in $asan_build"
  cmake -S "$here" -B "$asan_build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DRELAY_SANITIZE=ON >/dev/null
  cmake --build "$asan_build" -j"$(nproc)"
  # An address or leak report goes to a file as well as failing its process, so that a
  # report from a program that a test starts (the board, for one) fails the run even where
  # that test would not look at the exit status. Undefined behaviour aborts the process
  # (-fno-sanitize-recover) and is reported on its standard error.
  reports="$asan_build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
  export LSAN_OPTIONS="suppressions=$here/scripts/lsan-suppressions.txt:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  stage "test with sanitizers"
  status=0
  (cd "$asan_build" && ctest --output-on-failure -j2 --timeout 1200) || status=$?
  if compgen -G "$reports/*" >/dev/null; then
    for report in "$reports"/*; do
      echo "---- $report"
      cat "$report"
    done
    echo "scripts/test.sh: the sanitizers reported the faults above" >&2
    status=1
  fi
  unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
  [ "$status" = 0 ] || exit "$status"
fi

if [ -n "$fuzz_seconds" ]; then
  stage "fuzz each target for $fuzz_seconds s"
  bash "$here/fuzz/run.sh" "$fuzz_seconds"
fi
stage ""
echo "== all passed"
