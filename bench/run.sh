#!/usr/bin/env bash
# Prints the event log's cost per line as it grows (default 300,000 lines).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"${BUILD_DIR:-$here/build}/bench/log_bench" "${1:-300000}"
