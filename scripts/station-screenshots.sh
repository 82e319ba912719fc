#!/usr/bin/env bash
# Takes screenshots of the station's window on a virtual X display at the screen scales 1
# and 2: four virtual boards in four slots, relay 3 of the third one stuck, four serials
# typed as a barcode reader types them, then the window with three PASS and one FAIL, into
# build/screenshots/station-<scale>x.png (or $SHOTS). docs/station.png is the 1x one.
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
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 LANG=C.UTF-8
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Four boards, each reading its commands from a pipe of its own.
for n in 1 2 3 4; do
  mkfifo "$work/board$n-in"
  "$build/src/vboard/virtual-relay-board" --name "st$n" <"$work/board$n-in" >"$work/board$n.log" 2>&1 &
  pids+=($!)
  eval "exec $((4 + n))>\"$work/board$n-in\""
  until [ -e "$XDG_RUNTIME_DIR/relayboard/st$n" ]; do sleep 0.1; done
done
echo "stuck 3" >&7

for scale in 1 2; do
  QT_SCALE_FACTOR="$scale" "$build/src/station/relay-board-station" \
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
  import -window "$wid" "$shots/station-${scale}x.png"
  echo "$shots/station-${scale}x.png"
  kill "$window"
  wait "$window" 2>/dev/null || true
done
