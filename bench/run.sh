#!/usr/bin/env bash
# Builds the program, runs every benchmark program that is built and prints one table:
# each figure beside its baseline measured in the same run, the ratio in the last column.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: bench/run.sh [--full]
Runs every benchmark program found built in the build folder's bench/ (log_bench,
link_bench, start_bench, monitor_bench, ...: every executable named *_bench) and prints
their figures as one table. monitor_bench gives the line monitor's added time per round
trip on a serial line and before a network gateway (Modbus TCP, RTU over TCP), each
beside the direct round trip of the same run. Quick sizes by default, a few minutes in all; --full adds the
10^6-line, one-week and one-month log figures and 600 ticks of automatic reading (about an
hour).
Progress goes to stderr. BUILD_DIR chooses the build folder (default: build/).
TEXT
}

mode=()
for arg in "$@"; do
  case "$arg" in
    --full) mode=(--full) ;;
    -h|--help) usage; exit 0 ;;
    *) echo "bench/run.sh: unknown option '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
echo "Building..." >&2
BUILD_DIR="$build" "$here/scripts/setup.sh" >&2

rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
for program in "$build"/bench/*_bench; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  name="$(basename "$program")"
  echo "== $name" >&2
  # Only ROW lines count; a program that fails loses its rows, not the table.
  if ! "$program" "${mode[@]}" | grep '^ROW|' >>"$rows"; then
    echo "bench/run.sh: $name failed or printed no figures" >&2
  fi
done

awk -F'|' '
  BEGIN { h[1]="Figure"; h[2]="Measured"; h[3]="Baseline"; h[4]="Baseline value"; h[5]="Goal"; h[6]="Ratio" }
  {
    n++; c[n,1]=$2; c[n,2]=$3; c[n,3]=$4; c[n,4]=$5; c[n,5]=$7; c[n,6]=$6
  }
  END {
    for (j = 1; j <= 6; j++) { w[j] = length(h[j]); for (i = 1; i <= n; i++) if (length(c[i,j]) > w[j]) w[j] = length(c[i,j]) }
    line = ""; for (j = 1; j <= 6; j++) line = line sprintf(j < 6 ? "%-*s | " : "%*s", w[j], h[j]); print line
    rule = ""; for (j = 1; j <= 6; j++) { s = sprintf("%*s", w[j], ""); gsub(/ /, "-", s); rule = rule s (j < 6 ? "-+-" : "") } print rule
    for (i = 1; i <= n; i++) {
      line = ""
      for (j = 1; j <= 6; j++) line = line sprintf(j < 6 ? "%-*s | " : "%*s", w[j], c[i,j])
      print line
    }
  }' "$rows"
