#!/usr/bin/env bash
# Builds and starts the program. Unless RELAY_NO_BOARD=1, a virtual relay board is
# started beside it (its port is the one selected at start) and stopped when the program
# ends. The board prints what happens to its relays; type "help" here for its commands.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"

board_pid=""
stop_board() { [ -n "$board_pid" ] && kill "$board_pid" 2>/dev/null && wait "$board_pid" 2>/dev/null; true; }
trap stop_board EXIT

if [ "${RELAY_NO_BOARD:-0}" != 1 ]; then
  "$build/src/vboard/virtual-relay-board" --name "board-$$" &
  board_pid=$!
  # The program lists the board's port only once it exists.
  for _ in $(seq 50); do
    ls "${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -un)}/relayboard/board-$$" >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
"$build/src/gui/relay-board-test"
