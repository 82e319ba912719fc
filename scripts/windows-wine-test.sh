#!/usr/bin/env bash
# Runs the Windows build under Wine against the Linux virtual board: the window suites
# that need no board, the real window on a virtual X display (a screenshot goes to docs/),
# and relay-board-check.exe on a healthy board and on one with a stuck relay. Called by
# scripts/windows.sh --wine-test once the programs are built; prints PASS or FAIL per check
# and exits 1 if one failed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  echo "Environment: WIN_BUILD_DIR (default build-windows), BUILD_DIR (the Linux build)."
  exit 0
fi
wbuild="${WIN_BUILD_DIR:-$here/build-windows}"
lbuild="${BUILD_DIR:-$wbuild/linux}"
port=5  # COM5: not the port selected at start, so the check includes choosing it

export WINEPREFIX="$wbuild/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 LANG=C.UTF-8

work="$(mktemp -d)"
pids=()
failures=0
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

result() {  # result NAME OK [DETAIL]
  if [ "$2" -eq 0 ]; then echo "PASS  $1${3:+: $3}"; else echo "FAIL  $1${3:+: $3}"; failures=$((failures + 1)); fi
}
elapsed() { echo "$(($(date +%s) - $1)) s"; }

# A prefix of our own. Its Fonts folder is also the offscreen platform's only font folder:
# it gets what the window under Wine draws with (the host's Liberation Sans, and Noto Sans
# CJK for the Chinese texts and colons, as a Windows has a Chinese face) and Tahoma.
prepare_prefix() {
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    echo "==> preparing the Wine prefix $WINEPREFIX" >&2
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.ready"
  fi
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/tahoma*.ttf "$fonts/"
  ln -sf /usr/share/fonts/truetype/liberation2/LiberationSans-{Regular,Bold}.ttf \
    /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$fonts/"
}

start_display() {
  exec 4>"$work/display"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  until [ -s "$work/display" ]; do
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"
}

# The virtual board on a pseudo-terminal, which COM$port leads to. Commands go to it
# through `board CMD`; what it prints lands in $work/board.log.
start_board() {
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  mkfifo "$work/board-in"
  "$lbuild/src/vboard/virtual-relay-board" --name board <"$work/board-in" >"$work/board.log" 2>&1 &
  pids+=($!)
  exec 3>"$work/board-in"
  until [ -e "$XDG_RUNTIME_DIR/relayboard/board" ]; do sleep 0.1; done
  ln -sfn "$(readlink -f "$XDG_RUNTIME_DIR/relayboard/board")" "$WINEPREFIX/dosdevices/com$port"
}
board() { echo "$*" >&3; }

# Waits up to 20 s for a line matching $1 in the board's output.
board_says() {
  local i
  for i in $(seq 200); do
    grep -q "$1" "$work/board.log" && return 0
    sleep 0.1
  done
  return 1
}

suites() {
  echo "==> window suites under Wine (offscreen)" >&2
  local t0
  t0=$(date +%s)
  if (cd "$wbuild" && ctest --output-on-failure -j1 -R '^tst_' >"$work/ctest.log" 2>&1); then
    result "window suites" 0 "$(grep -E 'tests passed' "$work/ctest.log"), $(elapsed "$t0")"
  else
    cat "$work/ctest.log"
    local name
    for name in $(sed 's/^[0-9]*://' "$wbuild/Testing/Temporary/LastTestsFailed.log" 2>/dev/null); do
      echo "==> Qt Test's report of $name" >&2
      cat "$wbuild/tests/windows/$name.txt" 2>/dev/null || echo "(none written)"
    done
    result "window suites" 1 "$(grep -E 'tests passed|failed out of' "$work/ctest.log")"
  fi
  grep -E '^\s*[0-9]+/[0-9]+ Test' "$work/ctest.log" || true
}

settle() { sleep 1.5; }  # Wine paints a little later than a native window

# The real window: choose COM$port, try 28800 baud (which the library's Windows side does
# not know) and then 9600, click Relay3, read input 3 with F5, then a silent board, then
# the board back (the link waits for the line to settle first); a screenshot of each.
window() {
  echo "==> the window under Wine on Xvfb" >&2
  local shots="$wbuild/wine-shots"
  rm -rf "$shots"
  mkdir -p "$shots"
  (cd "$wbuild/package"/RelayTest-*-win64 && exec wine RelayTest.exe) >"$work/window.log" 2>&1 &
  pids+=($!)
  local wid="" i
  # Wine makes and drops windows while the program starts; a search that meets one being
  # dropped fails (BadWindow): search again.
  for i in $(seq 150); do
    wid="$(xdotool search --onlyvisible --name 'Modbus RTU Test Program' 2>/dev/null | head -1)" || true
    [ -n "$wid" ] && break
    sleep 0.2
  done
  [ -n "$wid" ] || { cat "$work/window.log" >&2; result "window: RelayTest.exe shows its window" 1; return; }
  settle
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
  # The port list has the focus at start, on COM3; the baud rates follow 9600, 14400, 19200,
  # 28800.
  for i in $(seq $((port - 3))); do xdotool key --delay 100 Down; done
  xdotool key --delay 100 Tab Down Down Down Tab space  # 28800, "Open"
  settle
  import -window "$wid" "$shots/28800.png"
  xdotool key --delay 100 shift+Tab Up Up Up Tab space  # 9600, "Open"
  settle
  import -window "$wid" "$shots/opened.png"
  # Ticking a box moves the focus on to the next one; six Tabs from "Open" reach Relay3.
  xdotool key --delay 100 Tab Tab Tab Tab Tab Tab space
  local ok=0
  board_says '^relay 3 on' || ok=1
  result "window: Relay3 switches relay 3 on" $ok "$(grep -m1 '^relay 3' "$work/board.log" || echo 'board printed nothing')"
  board in 3 on
  sleep 0.3
  xdotool key F5
  settle
  import -window "$wid" "$shots/input3.png"
  board fault silent
  xdotool key F5
  sleep 2
  import -window "$wid" "$shots/silent.png"
  board fault off
  board in 5 on
  sleep 0.3
  xdotool key F5
  sleep 3
  import -window "$wid" "$shots/recovered.png"
  late_reply
  import -window "$wid" "$shots/late.png"
  cp "$shots/input3.png" "$here/docs/main-window-wine.png"
  echo "screenshots in $shots: 28800.png (the refusal), opened.png, input3.png (input 3" >&2
  echo "ticked; also docs/main-window-wine.png), silent.png (the failure line), recovered.png" >&2
  echo "(inputs 3 and 5 ticked after the settling wait), late.png (inputs 3, 5 and 7): look" >&2
  echo "at them" >&2
  # Closing a window from outside does not end a Wine program here: end it.
  kill "${pids[-1]}" 2>/dev/null || true
  wait "${pids[-1]}" 2>/dev/null || true
}

# The newest line of the window's journal (C:\users\...\AppData\Local\relay-board-test)
# that matches $1.
journal_says() {
  local file
  file="$(find "$WINEPREFIX/drive_c/users" -path '*/relay-board-test/*.log' -newer "$work/display" \
    -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)"
  [ -n "$file" ] && grep "$1" "$file" | tail -1
}

# A reply that comes after its request timed out. The board answers F5 0.8 s late; once
# the window has given up on it, input 7 goes on and F5 comes again. Without a wait for the
# line to settle, the late answer (input 7 off) would be taken for the new one. Windows has
# no readiness wait on a serial handle: the link sleeps out the settling time instead.
late_reply() {
  board fault late 800
  xdotool key F5
  sleep 0.7
  board fault off
  board in 7 on
  xdotool key F5
  local i line=""
  for i in $(seq 50); do
    line="$(journal_says 'Optocoupler\[7\]')"
    case "$line" in *'Optocoupler[7]Open'*) break ;; esac
    sleep 0.1
  done
  local ok=1
  case "$line" in *'Optocoupler[7]Open'*) ok=0 ;; esac
  result "window: after a late reply, F5 reads input 7 on" $ok "${line:-no input line in the journal}"
}

# The version record of RelayTest.exe, as Explorer reads it: the fixed part (file and
# product version as numbers) and the strings.
version_record() {
  echo "==> the version record of RelayTest.exe" >&2
  local exe want fixed strings
  exe="$(ls -d "$wbuild/package"/RelayTest-*-win64)/RelayTest.exe"
  want="$(sed -n 's/^project(RelayTest VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
  fixed="$(perl -0777 -ne 'if (/\xBD\x04\xEF\xFE(.{20})/s) {
      my (undef, @w) = unpack("V5", $1);
      my @v = map { ($_ >> 16, $_ & 0xFFFF) } @w;
      print join(".", @v[0..3]), " ", join(".", @v[4..7]), "\n" }' "$exe")"
  result "version record, numbers" $([ "$fixed" = "$want 1.0.0.0" ]; echo $?) "${fixed:-none found}"
  strings="$(strings -el "$exe" | grep -A1 -x -e FileVersion -e ProductVersion | grep -v -e '^--$' | paste -sd' ')"
  result "version record, strings" $([ "$strings" = "FileVersion $want ProductVersion 1.0.0.0" ]; echo $?) \
    "${strings:-none found}"
}

check_program() {
  echo "==> relay-board-check.exe under Wine" >&2
  local exe
  exe="$(ls -d "$wbuild/package"/RelayTest-*-win64)/relay-board-check.exe"
  local rc=0
  wine "$exe" --port "COM$port" >"$work/check-healthy.txt" 2>&1 || rc=$?
  cat "$work/check-healthy.txt"
  result "relay-board-check.exe, healthy board" $rc "exit status $rc"
  board stuck 3
  rc=0
  wine "$exe" --port "COM$port" >"$work/check-stuck.txt" 2>&1 || rc=$?
  cat "$work/check-stuck.txt"
  board stuck off 2>/dev/null || true
  local ok=1
  [ "$rc" -eq 1 ] && grep -q 'FAIL  relay 3 alone' "$work/check-stuck.txt" && ok=0
  result "relay-board-check.exe, relay 3 stuck: fails" $ok "exit status $rc"
  rc=0
  wine "$exe" --port "COM$port" --baud 14400 --quiet >"$work/check-14400.txt" 2>&1 || rc=$?
  cat "$work/check-14400.txt"
  result "relay-board-check.exe --baud 14400" $rc "exit status $rc"
  rc=0
  wine "$exe" --port "COM$port" --baud 28800 >"$work/check-28800.txt" 2>&1 || rc=$?
  cat "$work/check-28800.txt"
  result "relay-board-check.exe --baud 28800: cannot run" $([ "$rc" -eq 2 ]; echo $?) "exit status $rc"
  rc=0
  wine "$exe" --port COM7 >"$work/check-none.txt" 2>&1 || rc=$?
  cat "$work/check-none.txt"
  result "relay-board-check.exe --port COM7 (nothing there): cannot run" $([ "$rc" -eq 2 ]; echo $?) "exit status $rc"
}

version_record
prepare_prefix
start_display
start_board
suites
window
check_program
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all Wine checks passed" >&2
