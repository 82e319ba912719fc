#!/usr/bin/env bash
# Runs the Windows build under Wine against Linux virtual boards, as a user would: the
# window suites that need no board; the installer run silently, the installed window
# started from its Start-menu shortcut against a board on COM12 (a port above COM9 that
# the registry lists, as a real adapter's), then the uninstaller; the zip unpacked into a
# folder whose name has spaces and umlauts, and from there the echo cases (a relay write
# and an input read, with a board behind the adapter's echo and without one, each compared
# with the Linux window's log and wire) and relay-board-check.exe. Called by
# scripts/windows.sh --wine-test once the programs are built; prints PASS or FAIL per check
# and exits 1 if one failed. Every wait is for something to happen (a board's line, a
# journal line, a window, a file), with a generous bound.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  echo "Environment: WIN_BUILD_DIR (default build-windows), BUILD_DIR (the Linux build),"
  echo "RELAY_UPDATE_DOCS=1 (copy the window's screenshot to docs/main-window-wine.png)."
  exit 0
fi
wbuild="${WIN_BUILD_DIR:-$here/build-windows}"
lbuild="${BUILD_DIR:-$wbuild/linux}"
main_port=12  # board A: above COM9, so only the registry's list can offer it
echo_port=34  # the echo cases' board, behind the line monitor

export WINEPREFIX="$wbuild/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 LANG=C.UTF-8
# What the build packed and where (packaging/windows/windows-package.txt.in).
package_info() { sed -n "s/^$1=//p" "$wbuild/windows-package.txt"; }
[ -f "$wbuild/windows-package.txt" ] || { echo "no Windows build in $wbuild (scripts/windows.sh)" >&2; exit 1; }
version="$(package_info version)"
package="$(package_info folder)"
caption='Modbus RTU Test Program'
# Unpacked as a user might: a name with spaces and characters outside ASCII.
odd_folder="$WINEPREFIX/drive_c/Prüfstand Linie 2"
program_files="$WINEPREFIX/drive_c/Program Files"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"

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

# Runs CMD until it succeeds, at most BOUND seconds. The bounds are generous: on a loaded
# machine things come late, and only a fault makes them not come at all.
wait_until() {  # wait_until BOUND CMD...
  local end=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.1
  done
}

# A prefix of our own. Its Fonts folder is also the offscreen platform's only font folder:
# it gets what the window under Wine draws with (the host's Liberation Sans, and Noto Sans
# CJK for the Chinese texts and colons, as a Windows has a Chinese face) and Tahoma. What
# an earlier run installed or unpacked is taken away first.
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
  rm -rf "$program_files/RelayTest" "$start_menu/RelayTest" "$odd_folder"
  # The registry's list of serial ports is rebuilt each time the Wine server starts: it
  # stays up for the whole run, so that the ports added to it stay.
  wineserver -p
}

start_display() {
  exec 4>"$work/display"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  wait_until 60 test -s "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(cat "$work/display")"
}

# --- the boards and the line monitor, Linux programs on pseudo-terminals ---

declare -A board_fd board_pid board_at
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A virtual board published as NAME; commands go to it through `board NAME CMD`, what it
# prints lands in $work/NAME.log.
start_board() {
  local name="$1" fd
  mkfifo "$work/$name.in"
  "$lbuild/src/vboard/virtual-relay-board" --name "$name" <"$work/$name.in" >"$work/$name.log" 2>&1 &
  board_pid[$name]=$!
  pids+=($!)
  exec {fd}>"$work/$name.in"
  board_fd[$name]=$fd
  board_at[$name]=0
  wait_until 30 grep -q '^relayboard: serving on' "$work/$name.log" ||
    { cat "$work/$name.log" >&2; exit 1; }
}
stop_board() {
  local name="$1"
  exec {board_fd[$name]}>&-
  kill "${board_pid[$name]}" 2>/dev/null || true
  wait "${board_pid[$name]}" 2>/dev/null || true
  rm -f "$work/$name.in"
}
board() { echo "${*:2}" >&"${board_fd[$1]}"; }
# What board NAME printed since board_mark NAME.
board_mark() { board_at[$1]=$(wc -l <"$work/$1.log"); }
board_since() { tail -n +$((board_at[$1] + 1)) "$work/$1.log"; }
board_has() { board_since "$1" | grep -q -- "$2"; }
board_says() { wait_until 30 board_has "$1" "$2"; }  # board_says NAME PATTERN
# A command, then the board's answer to it (so that what follows meets the new state).
board_do() {  # board_do NAME ANSWER-PATTERN CMD...
  board_mark "$1"
  board "$1" "${@:3}"
  board_says "$1" "$2" || { echo "board $1 did not take '${*:3}'" >&2; cat "$work/$1.log" >&2; exit 1; }
}
board_tty() { readlink -f "$XDG_RUNTIME_DIR/relayboard/$1"; }

# The line monitor between the window and board BOARD, published as NAME; every frame on
# the wire lands in $work/NAME.wire.
start_monitor() {  # start_monitor NAME BOARD
  "$lbuild/src/monitor/relay-line-monitor" --device "$2" --name "$1" --timeout 3000 \
    >"$work/$1.wire" 2>"$work/$1.err" &
  board_pid[$1]=$!
  pids+=($!)
  wait_until 30 test -e "$XDG_RUNTIME_DIR/relayboard/$1" || { cat "$work/$1.err" >&2; exit 1; }
}
stop_monitor() {
  kill "${board_pid[$1]}" 2>/dev/null || true
  wait "${board_pid[$1]}" 2>/dev/null || true
}

# COMn leads to the terminal of board (or monitor) NAME. Above COM9 the port goes into
# the registry's list of serial ports too, where a real adapter's driver puts it, unless
# Wine listed it by itself.
declare -A listed
link_com() {  # link_com N NAME
  ln -sfn "$(board_tty "$2")" "$WINEPREFIX/dosdevices/com$1"
  [ "$1" -gt 9 ] && [ -z "${listed[$1]:-}" ] || return 0
  listed[$1]=1
  local key='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
  if wine reg query "$key" 2>/dev/null | tr -d '\r' | grep -q "REG_SZ *COM$1\$"; then
    echo "COM$1: Wine lists it under SERIALCOMM by itself" >&2
  else
    wine reg add "$key" /v "\\Device\\RelayBoard$1" /t REG_SZ /d "COM$1" /f >/dev/null 2>&1
    echo "COM$1: added to SERIALCOMM (Wine lists only the ports it found itself)" >&2
  fi
}

# Wine gives the machine's own serial ports COM names (/dev/ttyS0 is COM1). The scan may
# not write to them: such a port leads to a silent board instead, which it passes over.
guard_machine_ports() {
  local link
  for link in "$WINEPREFIX"/dosdevices/com*; do
    [ -L "$link" ] || continue
    case "$(readlink "$link")" in /dev/tty[A-Z]*) ;; *) continue ;; esac
    if [ -z "${board_fd[quiet]:-}" ]; then
      start_board quiet
      board_do quiet '^fault silent' fault silent
    fi
    echo "$(basename "$link"): $(readlink "$link") is the machine's; a silent board stands in" >&2
    ln -sfn "$(board_tty quiet)" "$link"
  done
}

# --- the window, under Wine or on Linux, on the virtual display ---

window_pid="" wid="" journal="" journal_at=0

find_window() {
  # Wine makes and drops windows while the program starts; a search that meets one being
  # dropped fails (BadWindow): the caller searches again.
  wid="$(xdotool search --onlyvisible --name "$caption" 2>/dev/null | head -1)" || true
  [ -n "$wid" ]
}
window_gone() { ! xdotool getwindowname "$wid" >/dev/null 2>&1; }

# The journal file of the window just started: the newest one under FOLDER.
find_journal() {
  journal="$(find "$1" -name '*.log' -newer "$work/window-start" -printf '%T@ %p\n' 2>/dev/null |
    sort -n | tail -1 | cut -d' ' -f2-)"
  [ -n "$journal" ]
}

# Starts the window (a command line, run in FOLDER), waits for it to show and take the
# keyboard and for its journal (in JOURNALS) to be there.
start_window() {  # start_window FOLDER JOURNALS COMMAND...
  local folder="$1" journals="$2"
  shift 2
  touch "$work/window-start"
  (cd "$folder" && exec "$@") >"$work/window.log" 2>&1 &
  window_pid=$!
  pids+=($!)
  # A program that ends instead (a DLL missing, a crash) is not waited for.
  wid=""
  wait_until 120 eval 'find_window || ! kill -0 "$window_pid" 2>/dev/null' || true
  if [ -z "$wid" ]; then
    echo "no window; its output:" >&2
    cat "$work/window.log" >&2
    kill "$window_pid" 2>/dev/null || true
    wait "$window_pid" 2>/dev/null || true
    return 1
  fi
  # The keyboard's focus, as the window takes it (Wine) or as it is set (Linux: no window
  # manager); --sync waits until it is there.
  wait_until 30 eval 'xdotool windowactivate --sync "$wid" >/dev/null 2>&1 ||
    xdotool windowfocus --sync "$wid" >/dev/null 2>&1' || true
  # Its first line, the banner, is written once the window is up.
  wait_until 60 find_journal "$journals" && wait_until 60 test -s "$journal" ||
    { echo "no journal in $journals" >&2; stop_window; return 1; }
  journal_at=0
}
# Closing a window from outside does not end a Wine program here: end it.
stop_window() {
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
  wait_until 60 window_gone || true
}
keys() { xdotool key --delay 50 "$@"; }

# The journal's lines since journal_mark, without their time stamps ("<date> <time> : ").
journal_mark() { journal_at=$(wc -l <"$journal"); }
journal_since() {
  tail -n +$((journal_at + 1)) "$journal" | awk '{ i = index($0, " : "); print i ? substr($0, i + 3) : $0 }'
}
journal_has() { journal_since | grep -q -- "$1"; }
journal_says() { wait_until "${2:-30}" journal_has "$1"; }  # journal_says PATTERN [BOUND]
journal_line() { { journal_since | grep -- "$1" || true; } | tail -1; }
wine_journals="$WINEPREFIX/drive_c/users"

shot() { import -window "$wid" "$shots/$1.png" 2>/dev/null || echo "no screenshot $1.png" >&2; }

suites() {
  echo "==> window suites under Wine (offscreen)" >&2
  local t0
  t0=$(date +%s)
  if (cd "$wbuild" && ctest --output-on-failure --no-tests=error -j1 -R '^tst_' >"$work/ctest.log" 2>&1); then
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

# The version record of RelayTest.exe, as Explorer reads it: the fixed part (file and
# product version as numbers) and the strings.
version_record() {
  echo "==> the version record of RelayTest.exe" >&2
  local exe="$package/RelayTest.exe" fixed strings
  fixed="$(perl -0777 -ne 'if (/\xBD\x04\xEF\xFE(.{20})/s) {
      my (undef, @w) = unpack("V5", $1);
      my @v = map { ($_ >> 16, $_ & 0xFFFF) } @w;
      print join(".", @v[0..3]), " ", join(".", @v[4..7]), "\n" }' "$exe")" || true
  result "version record, numbers" $([ "$fixed" = "$version 1.0.0.0" ]; echo $?) "${fixed:-none found}"
  strings="$(strings -el "$exe" | grep -A1 -x -e FileVersion -e ProductVersion | grep -v -e '^--$' | paste -sd' ')" || true
  result "version record, strings" $([ "$strings" = "FileVersion $version ProductVersion 1.0.0.0" ]; echo $?) \
    "${strings:-none found}"
}

# --- the installer ---

# Silently, as an administrator's script would; then every file of the zip must be under
# Program Files, with a Start-menu shortcut that leads to the program.
install_silently() {
  echo "==> the installer, silently" >&2
  local rc=0
  wine "$(package_info installer)" /S >"$work/install.log" 2>&1 || rc=$?
  local missing
  missing="$(cd "$package" && find . -type f | while read -r f; do
    [ -f "$program_files/RelayTest/$f" ] || echo "$f"; done)"
  result "installer /S puts every file of the zip under Program Files" \
    $([ "$rc" -eq 0 ] && [ -z "$missing" ] && [ -f "$program_files/RelayTest/Uninstall.exe" ]; echo $?) \
    "exit status $rc${missing:+, missing: $(echo "$missing" | paste -sd' ')}"
  local lnk="$start_menu/RelayTest/RelayTest.lnk"
  shortcut_target=""
  [ -f "$lnk" ] && shortcut_target="$(strings "$lnk" | grep -m1 -i '^[A-Z]:\\.*\\RelayTest\.exe$')" || true
  result "Start-menu shortcut leads to the installed RelayTest.exe" \
    $([ "$shortcut_target" = 'C:\Program Files\RelayTest\RelayTest.exe' ]; echo $?) "${shortcut_target:-no shortcut}"
}

# The uninstaller runs a copy of itself from the temporary folder, which removes the
# program once the first has ended: done when the folder is gone.
uninstall_silently() {
  echo "==> the uninstaller, silently" >&2
  wine "$program_files/RelayTest/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || true
  wait_until 120 test ! -e "$program_files/RelayTest" || true
  local left
  left="$(find "$program_files" "$WINEPREFIX/drive_c/Program Files (x86)" "$start_menu" \
    "$WINEPREFIX/drive_c/users"/*/AppData/Roaming/Microsoft/Windows/'Start Menu' \
    -iname '*relaytest*' 2>/dev/null | sed "s|^$WINEPREFIX/||" | paste -sd' ')" || true
  result "uninstaller leaves nothing in Program Files or the Start menu" \
    $([ -z "$left" ]; echo $?) "${left:-nothing left}"
  local key=0
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\RelayTest' >/dev/null 2>&1 || key=1
  result "uninstaller removes its entry from the installed programs" $([ "$key" -eq 1 ]; echo $?)
}

# --- the installed window against board A on COM12 ---

# Started from the shortcut's target. The port list has the focus at start, on COM3; the
# list goes on COM4 ... COM9, COM12, COM34; the baud rates follow 9600, 14400, 19200, 28800.
# Both ports above COM9 are tried at 28800 first, which the library's Windows side does not
# know: the link refuses it before opening anything, and the log names the port. Then
# "Open" at 9600 on COM12, Relay3, input 3 with F5, a silent board, the board back (the
# link waits for the line to settle first), and a reply 0.8 s late; a screenshot of each.
installed_window() {
  echo "==> the installed window under Wine on Xvfb, against a board on COM$main_port" >&2
  shots="$wbuild/wine-shots"
  rm -rf "$shots"
  mkdir -p "$shots"
  local exe
  exe="$(winepath -u "$shortcut_target" 2>/dev/null)" || true
  if [ -z "$shortcut_target" ] || [ ! -f "$exe" ] ||
    ! start_window "$(dirname "$exe")" "$wine_journals" wine "$exe"; then
    result "window: the installed RelayTest.exe shows its window" 1
    return
  fi
  journal_mark
  keys Down Down Down Down Down Down Down Down Tab Down Down Down Tab space  # COM34, 28800, "Open"
  journal_says "COM$echo_port" || true
  local line
  line="$(journal_line 'COM[0-9]')"
  journal_mark
  keys shift+Tab shift+Tab Up Tab Tab space  # COM12, still 28800, "Open"
  journal_says "COM$main_port" || true
  line="$line | $(journal_line 'COM[0-9]')"
  shot 28800
  result "window: the port list goes on COM9, COM12, COM34; the log names them so" \
    $(case "$line" in "COM$echo_port: "*" | COM$main_port: "*) ! grep -qF '\\.\' "$journal"; echo $? ;; *) echo 1 ;; esac) \
    "$line"
  journal_mark
  keys shift+Tab Up Up Up Tab space  # 9600, "Open"
  journal_says 'Successfully connected device!' || true
  shot opened
  journal_mark
  board_mark A
  # Ticking a box moves the focus on to the next one; six Tabs from "Open" reach Relay3.
  keys Tab Tab Tab Tab Tab Tab space
  local ok=0
  board_says A '^relay 3 on' || ok=1
  result "window: Relay3 on COM$main_port switches relay 3 on" $ok \
    "$(board_since A | grep -m1 '^relay 3' || echo 'board printed nothing')"
  read_inputs "input 3 on" 'Optocoupler\[3\]Open' input3 3 on
  board_do A '^fault silent' fault silent
  read_inputs "silent board: the read fails" 'Call Modbus 0x02 function failed!' silent
  board_do A '^fault' fault off
  read_inputs "the board back: inputs 3 and 5 on" 'Optocoupler\[5\]Open' recovered 5 on
  late_reply
  # The checks leave the source tree alone; the picture in docs/ is renewed on request.
  if [ -n "${RELAY_UPDATE_DOCS:-}" ] && [ -f "$shots/input3.png" ]; then
    cp "$shots/input3.png" "$here/docs/main-window-wine.png"
  fi
  echo "screenshots in $shots: 28800.png (the refusal), opened.png, input3.png (input 3" >&2
  echo "ticked; RELAY_UPDATE_DOCS=1 copies it to docs/main-window-wine.png), silent.png (the failure line), recovered.png" >&2
  echo "(inputs 3 and 5 ticked after the settling wait), late.png (inputs 3, 5 and 7): look" >&2
  echo "at them" >&2
  stop_window
}

# F5 (after `in N on` on board A, when given): the first input line or failure after it
# must match PATTERN. A screenshot once it is in the log.
read_inputs() {  # read_inputs WHAT PATTERN SHOT [N on]
  [ $# -lt 4 ] || board_do A '^inputs' in "${@:4}"
  journal_mark
  keys F5
  journal_says 'Optocoupler\|function failed' || true
  local line
  line="$(journal_since | grep -m1 'Optocoupler\|function failed' || true)"
  shot "$3"
  result "window: F5, $1" $(echo "$line" | grep -q -- "$2"; echo $?) "${line:-nothing in the log}"
}

# A reply that comes after its request timed out. The board answers F5 0.8 s late; once
# the window has given up on it, input 7 goes on and F5 comes again. Without a wait for the
# line to settle, the late answer (input 7 off) would be taken for the new one. Windows has
# no readiness wait on a serial handle: the link sleeps out the settling time instead.
late_reply() {
  board_do A '^fault' fault late 800
  journal_mark
  keys F5
  journal_says 'Call Modbus 0x02 function failed!' || true
  board_do A '^fault' fault off
  board_do A '^inputs' in 7 on
  journal_mark
  keys F5
  journal_says 'Optocoupler\|function failed' || true
  local line
  line="$(journal_since | grep -m1 'Optocoupler\|function failed' || true)"
  shot late
  result "window: after a late reply, F5 reads input 7 on" \
    $(case "$line" in *'Optocoupler[7]Open'*) echo 0 ;; *) echo 1 ;; esac) "${line:-no input line in the log}"
}

# --- the echo cases: the same on Windows as on Linux ---

# Each case in a window of its own, so that each starts from a link that has not yet seen
# the line: "Adapter Echoes What It Sends" ticked in the Settings menu, "Open", then one
# command to a board behind a line that echoes (through the monitor, which records the
# wire). A board "without one" is a silent board: the echo alone comes back, and for a
# relay write it is a copy of the reply that never came.
#   case name         board state   keys (from "Open")          the log's last line
echo_cases=(
  "write-no-board   silent        Tab:Tab:Tab:Tab:Tab:space   Turn on the relay\[2\]"
  "read-no-board    silent        F5                          function failed\|Optocoupler"
  "write-board      off           Tab:Tab:Tab:Tab:Tab:Tab:space   Turn on the relay\[3\]"
  "read-board       off           F5                          function failed\|Optocoupler"
)
# The relay write reaches Relay2 without a board and Relay3 with one; the read-board case
# finds input 4 on, so that a stale or misplaced reply shows.

# One case on one side: PLATFORM linux or wine; its log, wire and board output in
# $work/echo-PLATFORM-CASE.{log,wire,board}.
echo_case() {  # echo_case PLATFORM CASE FAULT KEYS LAST
  local platform="$1" name="$2" fault="$3" keys_="$4" last="$5" out="$work/echo-$1-$2"
  start_board echo
  board_do echo '^echo on' echo on
  board_do echo '^fault' fault "$fault"
  board_do echo '^inputs' in 4 on
  start_monitor wire echo
  if [ "$platform" = wine ]; then
    link_com "$echo_port" wire
    local exe_dir
    exe_dir="$(ls -d "$odd_folder"/RelayTest-*-win64)"
    start_window "$exe_dir" "$wine_journals" wine RelayTest.exe || { stop_monitor wire; stop_board echo; return 1; }
  else
    # A Linux window of its own: its port list holds the monitor alone, its journal and
    # settings are its own.
    local home="$work/linux"
    rm -rf "$home"
    mkdir -p "$home"
    mkdir -m 700 "$home/run"
    mkdir "$home/run/relayboard"
    ln -s "$(board_tty wire)" "$home/run/relayboard/wire"
    start_window "$work" "$home/state" env XDG_RUNTIME_DIR="$home/run" XDG_STATE_HOME="$home/state" \
      XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" QT_QPA_PLATFORM=xcb \
      "$lbuild/src/gui/relay-board-test" || { stop_monitor wire; stop_board echo; return 1; }
  fi
  # Settings, its second item; then the port (COM34 on Windows, the one selected at start
  # on Linux) and "Open".
  keys alt+s Down Return
  if [ "$platform" = wine ]; then keys Down Down Down Down Down Down Down Down; fi
  keys Tab Tab space
  journal_says 'Successfully connected device!\|Failed to connect' || true
  journal_mark
  board_mark echo
  # shellcheck disable=SC2086
  keys ${keys_//:/ }
  journal_says "$last" || true
  journal_since >"$out.log"
  stop_window
  stop_monitor wire
  board_since echo >"$out.board"
  stop_board echo
  # The frames on the wire without their times: direction, bytes, CRC and meaning. (The
  # monitor's own notices, a missing reply's among them, depend on when it was stopped.)
  grep -E '^[0-9:.]+ +(master|board) -> ' "$work/wire.wire" | sed -E -e 's/^[0-9:.]+ +//' -e 's/[0-9]+\.[0-9] ms//' \
    -e 's/ +/ /g' >"$out.wire" || true
}

echo_checks() {
  echo "==> the echo cases, on Linux and under Wine" >&2
  local row name fault keys_ last platform
  for platform in linux wine; do
    for row in "${echo_cases[@]}"; do
      read -r name fault keys_ last <<<"$row"
      if ! echo_case "$platform" "$name" "$fault" "$keys_" "$last"; then
        echo "($platform $name: the window did not start)" >"$work/echo-$platform-$name.log"
        : >"$work/echo-$platform-$name.wire"
        : >"$work/echo-$platform-$name.board"
      fi
    done
  done
  for row in "${echo_cases[@]}"; do
    read -r name fault keys_ last <<<"$row"
    local l="$work/echo-linux-$name" w="$work/echo-wine-$name" ok=0 expect
    case "$name" in
      write-no-board) expect='Call Modbus 0x05 function failed!' ;;
      read-no-board) expect='Call Modbus 0x02 function failed!' ;;
      write-board) expect='Turn on the relay\[3\]' ;;
      read-board) expect='Optocoupler\[4\]Open' ;;
    esac
    grep -q -- "$expect" "$w.log" || ok=1
    case "$name" in write-board | read-board) ! grep -q 'failed' "$w.log" || ok=1 ;; esac
    [ "$name" != write-board ] || grep -q '^relay 3 on' "$w.board" || ok=1
    cmp -s "$l.log" "$w.log" || ok=1
    cmp -s "$l.wire" "$w.wire" || ok=1
    cmp -s "$l.board" "$w.board" || ok=1
    result "echo, $name: the log, wire and board as on Linux" $ok "$(paste -sd'|' "$w.log")"
    echo "      Linux log:  $(paste -sd'|' "$l.log")"
    echo "      Wine log:   $(paste -sd'|' "$w.log")"
    echo "      Linux wire: $(grep -v '^$' "$l.wire" | paste -sd'|')"
    echo "      Wine wire:  $(grep -v '^$' "$w.wire" | paste -sd'|')"
  done
}

# --- the zip, unpacked where a user might ---

unpack_zip() {
  echo "==> the zip, unpacked into C:\\$(basename "$odd_folder")\\" >&2
  mkdir -p "$odd_folder"
  local rc=0
  unzip -q "$(package_info zip)" -d "$odd_folder" || rc=$?
  result "zip unpacks into a folder named with spaces and umlauts" \
    $([ "$rc" -eq 0 ] && [ -f "$odd_folder/$(basename "$package")/sqldrivers/qsqlite.dll" ]; echo $?) \
    "exit status $rc"
}

check_program() {
  echo "==> relay-board-check.exe under Wine, from the unpacked zip" >&2
  local dir
  dir="$(ls -d "$odd_folder"/RelayTest-*-win64)"
  run_check() {  # run_check OUTPUT ARGS...: the exit status in $rc
    rc=0
    (cd "$dir" && wine relay-board-check.exe "${@:2}") >"$work/$1" 2>&1 || rc=$?
    cat "$work/$1"
  }
  local rc
  touch "$work/check-start"
  local serial
  serial="WINE-$(date +%s)"
  run_check check-healthy.txt --port "COM$main_port" --serial "$serial"
  result "relay-board-check.exe --port COM$main_port, healthy board" \
    $([ "$rc" -eq 0 ] && ! grep -qF '\\.\' "$work/check-healthy.txt"; echo $?) "exit status $rc"
  # Its record, through the SQLite driver beside it, in the local application data, read
  # back by the report: the board's history names the Windows user.
  local db history
  db="$(find "$wine_journals" -name checks.sqlite -newer "$work/check-start" | head -1)"
  run_check check-report.txt report --serial "$serial"
  history="$(grep -A1 "^History of board $serial" "$work/check-report.txt" | tail -1 | sed 's/^ *//')" || true
  result "relay-board-check.exe keeps its record; the report reads it back" \
    $([ -n "$db" ] && ! grep -qi 'spool' "$work/check-healthy.txt" &&
      echo "$history" | grep -q " $(id -un) *passed"; echo $?) "${history:-no history of $serial}"
  board_do A '^stuck' stuck 3
  run_check check-stuck.txt --port "COM$main_port" --serial "$serial-stuck"
  board_do A '^stuck' stuck off
  result "relay-board-check.exe, relay 3 stuck: fails" \
    $([ "$rc" -eq 1 ] && grep -q 'FAIL  relay 3 alone' "$work/check-stuck.txt"; echo $?) "exit status $rc"
  # A failed step on a port that is still there: recorded as failed, not as aborted.
  run_check check-report-stuck.txt report --serial "$serial-stuck"
  history="$(grep -A1 "^History of board $serial-stuck" "$work/check-report-stuck.txt" | tail -1 | sed 's/^ *//')" || true
  result "relay-board-check.exe records the stuck relay as a failure" \
    $(echo "$history" | grep -q " failed: relay 3 alone"; echo $?) "${history:-no history of $serial-stuck}"
  run_check check-14400.txt --port "COM$main_port" --baud 14400 --quiet
  result "relay-board-check.exe --baud 14400" $rc "exit status $rc"
  run_check check-28800.txt --port "COM$main_port" --baud 28800
  result "relay-board-check.exe --baud 28800: cannot run" $([ "$rc" -eq 2 ]; echo $?) "exit status $rc"
  run_check check-none.txt --port COM7
  result "relay-board-check.exe --port COM7 (nothing there): cannot run" $([ "$rc" -eq 2 ]; echo $?) "exit status $rc"
  run_check check-none15.txt --port COM15
  result "relay-board-check.exe --port COM15 (nothing there): cannot run, says COM15" \
    $([ "$rc" -eq 2 ] && grep -q 'COM15' "$work/check-none15.txt" && ! grep -qF '\\.\' "$work/check-none15.txt"; echo $?) \
    "$(grep -m1 COM15 "$work/check-none15.txt" || echo "exit status $rc")"
  burn_in_stopped
  # Every port the registry lists, in order, at one rate: COM12's board is found. (Wine set
  # up the machine's ports when its server started, long before this.)
  guard_machine_ports
  run_check check-scan.txt --scan --baud 9600
  result "relay-board-check.exe --scan searches the ports and finds COM$main_port's board" \
    $([ "$rc" -eq 0 ] && grep -q -- "--port COM$main_port " "$work/check-scan.txt" &&
      ! grep -qF '\\.\' "$work/check-scan.txt"; echo $?) \
    "$(grep -m1 -- '--port' "$work/check-scan.txt" || echo "exit status $rc")"
}

# Ctrl-C in a burn-in, once a relay is on: the check ends the step in hand, switches every
# relay off and gives the summary of the runs that ended.
burn_in_stopped() {
  local dir rc=0 pid
  dir="$(ls -d "$odd_folder"/RelayTest-*-win64)"
  board_mark A
  (cd "$dir" && exec wine relay-board-check.exe --port "COM$main_port" --repeat 1000) \
    >"$work/check-interrupted.txt" 2>&1 &
  pid=$!
  pids+=($pid)
  wait_until 60 eval 'board_has A "^relay [0-9] on" || ! kill -0 "$pid" 2>/dev/null' || true
  kill -INT "$pid" 2>/dev/null || true
  if ! wait_until 120 eval '! kill -0 "$pid" 2>/dev/null'; then
    kill "$pid" 2>/dev/null || true
  fi
  wait "$pid" || rc=$?
  cat "$work/check-interrupted.txt"
  board_do A '^relays' status
  result "relay-board-check.exe --repeat 1000, Ctrl-C: stops, every relay off" \
    $([ "$rc" -eq 2 ] && grep -q 'interrupted after' "$work/check-interrupted.txt" &&
      board_since A | grep -q '^relays 00000000'; echo $?) \
    "exit status $rc, $(board_since A | grep -m1 '^relays' | cut -d, -f1)"
}

version_record
prepare_prefix
start_display
start_board A
link_com "$main_port" A
link_com "$echo_port" A  # for now: the echo cases link it to their own board
suites
install_silently
installed_window
uninstall_silently
unpack_zip
echo_checks
check_program
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all Wine checks passed" >&2
