#!/usr/bin/env bash
# Takes screenshots of the built program on a virtual X display at the screen scales 1,
# 1.5 and 2: the main window (connected to a virtual board, relays 3 and 5 on, inputs 1
# and 3 read), the CRC window, the parameter settings dialog and the About dialog, each
# into build/screenshots/<name>-<scale>x.png (or $SHOTS); then the main window and the
# About dialog under a dark desktop (<name>-dark-1x.png). For looking at the layout by eye
# and for the README's pictures; the program is driven from the keyboard with xdotool.
# Then the main window once in each language the program speaks besides English, at scale
# 1, into main-window-<language>.png; last the station's window at the scales 1 and 2, four
# boards in four slots, relay 3 of the third stuck, four serials typed as a barcode reader
# types them: three PASS and one FAIL, into station-<scale>x.png (docs/station.png is the 1x
# one).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$here/build}"
shots="${SHOTS:-$build/screenshots}"
"$here/scripts/setup.sh"

missing=()
for p in xvfb xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$shots"

exec 4>"$work/display"
Xvfb -displayfd 4 -screen 0 2400x1800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
until [ -s "$work/display" ]; do
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/xvfb.log"; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/run" LC_ALL=C.UTF-8 LANG=C.UTF-8
mkdir -m 700 "$XDG_RUNTIME_DIR"

mkfifo "$work/board-in"
"$build/src/vboard/virtual-relay-board" --name board <"$work/board-in" >"$work/board.log" 2>&1 &
pids+=($!)
exec 3>"$work/board-in"
until [ -e "$XDG_RUNTIME_DIR/relayboard/board" ]; do sleep 0.1; done

settle() { sleep 0.7; }  # lets the window paint what the last keys changed

# Starts the window at a scale, connected to the board: $window is its process, $wid its
# window.
start() {
  QT_SCALE_FACTOR="$1" "$build/src/gui/relay-board-test" --no-journal >>"$work/window.log" 2>&1 &
  window=$!
  wid="$(xdotool search --all --onlyvisible --sync --pid "$window" --name '^ZEMORA' | head -1)"
  xdotool windowfocus --sync "$wid"
  xdotool key --delay 30 Tab Tab space  # "Open"
  settle
}
stop() { kill "$window"; wait "$window" 2>/dev/null || true; }
grab() { import -window "$1" "$shots/$2-${scale}x.png"; echo "$shots/$2-${scale}x.png"; }

for scale in 1 1.5 2; do
  echo "in 1 on" >&3
  echo "in 3 on" >&3
  start "$scale"
  # Relay 3; ticking a box moves the focus on to the next one, so one Tab reaches relay 5.
  xdotool key --delay 30 Tab Tab Tab Tab Tab Tab space Tab space F5
  settle
  grab "$wid" main-window
  xdotool key --delay 30 alt+t Return
  dialog="$(xdotool search --all --onlyvisible --sync --pid "$window" --name '^CRC' | head -1)"
  xdotool windowfocus --sync "$dialog"
  xdotool type --delay 30 "01 05 00 02 FF 00"
  xdotool key --delay 30 Tab Tab space  # "Calculate"
  settle
  grab "$dialog" crc-window
  stop

  start "$scale"
  xdotool key --delay 30 alt+s Return
  dialog="$(xdotool search --all --onlyvisible --sync --pid "$window" --name 'Parameter' | head -1)"
  settle
  grab "$dialog" settings-dialog
  stop

  start "$scale"
  xdotool key --delay 30 alt+h a
  dialog="$(xdotool search --all --onlyvisible --sync --pid "$window" --name '^About$' | head -1)"
  settle
  grab "$dialog" about-dialog
  stop
done

scale=1
for language in de zh_CN; do
  echo "in 1 on" >&3
  echo "in 3 on" >&3
  export LANGUAGE="$language"
  start 1
  xdotool key --delay 30 Tab Tab Tab Tab Tab Tab space Tab space F5
  settle
  import -window "$wid" "$shots/main-window-$language.png"
  echo "$shots/main-window-$language.png"
  stop
done
unset LANGUAGE

# Under a dark desktop, at scale 1: the main window as above, and the About dialog, whose
# link takes a lighter blue there.
scale=1
export RELAY_PALETTE=dark
echo "in 1 on" >&3
echo "in 3 on" >&3
start "$scale"
xdotool key --delay 30 Tab Tab Tab Tab Tab Tab space Tab space F5
settle
grab "$wid" main-window-dark
stop
start "$scale"
xdotool key --delay 30 alt+h a
dialog="$(xdotool search --all --onlyvisible --sync --pid "$window" --name '^About$' | head -1)"
settle
grab "$dialog" about-dialog-dark
stop
unset RELAY_PALETTE

# The station: four more boards, each reading its commands from a pipe of its own.
for n in 1 2 3 4; do
  mkfifo "$work/st$n-in"
  "$build/src/vboard/virtual-relay-board" --name "st$n" <"$work/st$n-in" >"$work/st$n.log" 2>&1 &
  pids+=($!)
  eval "exec $((4 + n))>\"$work/st$n-in\""
  until [ -e "$XDG_RUNTIME_DIR/relayboard/st$n" ]; do sleep 0.1; done
done
echo "stuck 3" >&7
for scale in 1 2; do
  XDG_CONFIG_HOME="$work/config" QT_SCALE_FACTOR="$scale" "$build/src/station/relay-board-station" \
    --slot "Slot 1=st1" --slot "Slot 2=st2" --slot "Slot 3=st3" --slot "Slot 4=st4" \
    --station line1-st1 --operator anna --db "$work/checks-$scale.sqlite" >>"$work/station.log" 2>&1 &
  window=$!
  wid="$(xdotool search --all --onlyvisible --sync --pid "$window" --name 'Relay board station' | head -1)"
  xdotool windowfocus --sync "$wid"
  for serial in SN-1001 SN-1002 SN-1003 SN-1004; do
    xdotool type --delay 20 "$serial"
    xdotool key Return
  done
  sleep 4  # the four checks take well under a second each; then the day's figures
  grab "$wid" station
  stop
done
