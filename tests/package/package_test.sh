#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack from the tree as built (nothing is
# rebuilt), its control data and contents checked, lintian without errors, then installed
# (with dpkg -i on CI, else unpacked into a fresh root) and its programs run from there:
# --help and --version, a refused option, and the window, on a virtual X display, opening
# the installed virtual board and switching a relay on it from the keyboard.
#   package_test.sh BUILD_DIR
set -Eeuo pipefail
# A step that fails on its own says which command it was, where fail() is not called.
trap 'status=$?; [ "$BASH_SUBSHELL" -gt 0 ] ||
  echo "FAIL: line $LINENO: \"$BASH_COMMAND\" exited with status $status" >&2' ERR
build="$(cd "$1" && pwd)"
id=org.example.relayboard.relaytest

work="$(mktemp -d)"
pids=()
installed=""
# Ends what the test started and keeps the test's own exit status: a process ended here
# reports the signal that ended it, which says nothing about the test (on a busy machine the
# window may still be on its way out when the test has passed).
cleanup() {
  local status=$?
  trap - ERR
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$installed" ]; then dpkg -r relay-board-test >/dev/null || status=1; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "cpack"
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
arch="$(dpkg --print-architecture)"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb="$work/out/relay-board-test_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$work/out")"

step "control data"
dpkg-deb -f "$deb" Package Version Architecture Section Depends Recommends
[ "$(dpkg-deb -f "$deb" Package)" = relay-board-test ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
depends="$(dpkg-deb -f "$deb" Depends)"
# Package names alone, without versions and alternatives.
names=" $(sed 's/([^)]*)//g; s/|[^,]*//g; s/,/ /g; s/  */ /g' <<<"$depends") "
# What dpkg-shlibdeps found in the linked libraries, and the window system plugins.
for dep in libc6 libstdc++6 libmodbus5 libqt6core6 libqt6gui6 libqt6widgets6 libfontconfig1 \
           qt6-qpa-plugins; do
  [[ "$names" == *" $dep "* || "$names" == *" ${dep}t64 "* ]] || fail "Depends lacks $dep: $depends"
done

step "contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
want=(/usr/bin/relay-board-test /usr/bin/virtual-relay-board
      "/usr/share/applications/$id.desktop" "/usr/share/metainfo/$id.metainfo.xml"
      "/usr/share/icons/hicolor/scalable/apps/$id.svg"
      /usr/share/man/man1/relay-board-test.1.gz /usr/share/man/man1/virtual-relay-board.1.gz
      /usr/share/doc/relay-board-test/copyright /usr/share/doc/relay-board-test/changelog.gz
      /usr/share/doc/relay-board-test/README.Debian)
for size in 16 24 32 48 64 128 256; do want+=("/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done
for f in "${want[@]}"; do grep -qx "$f" "$work/contents" || fail "missing $f"; done
# Every program in the package has its manual page.
for f in $(grep '^/usr/bin/.' "$work/contents"); do
  grep -qx "/usr/share/man/man1/$(basename "$f").1.gz" "$work/contents" || fail "no manual page for $f"
done
grep -v '^/usr/' "$work/contents" && fail "files outside /usr"
[ "$(grep -c '\.png$' "$work/contents")" -eq 7 ] || fail "stray icons: $(grep '\.png$' "$work/contents")"

step "lintian"
set +e
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
status=$?
set -e
grep -v 'root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

step "install"
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; dpkg -r relay-board-test || true; fail "dpkg -i"; }
  installed=yes
  root=""
else
  # A fresh root: the package's files only; the libraries it depends on must be installed.
  dpkg-deb -x "$deb" "$work/root"
  root="$work/root"
  for dep in $names; do
    dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q "install ok installed" ||
      fail "dependency $dep is not installed"
  done
fi
bin="$root/usr/bin"
for f in $(grep '^/usr/bin/.' "$work/contents"); do
  f="$root$f"
  readelf -d "$f" | grep -Eq 'RPATH|RUNPATH' && fail "$f looks for libraries in the build tree"
  strings -a "$f" | grep -qF "$build" && fail "$f names the build tree"
done
for page in $(grep '^/usr/share/man/man1/.' "$work/contents"); do
  page="$root$page"
  # The page is the package's own. man's seccomp sandbox would kill man for the system
  # calls of a library preloaded into the test (faketime's, when the suite runs on another
  # date), which has nothing to do with the page.
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l "$page" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
done
desktop="$root/usr/share/applications/$id.desktop"
desktop-file-validate "$desktop"
# The entry starts a program of the package and shows the package's icon.
entry() { sed -n "s/^$1=//p" "$desktop"; }
grep -qx "/usr/bin/$(entry Exec)" "$work/contents" || fail "Exec=$(entry Exec) is not in the package"
[ "$(entry Icon)" = "$id" ] || fail "Icon=$(entry Icon)"
appstreamcli validate --no-net --no-color "$root/usr/share/metainfo/$id.metainfo.xml"

step "command lines"
# Judged before any display is asked for: none is given here.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$bin/relay-board-test" --help | grep -q -- '--version' || fail "window --help"
[ "$("$bin/relay-board-test" --version)" = "relay-board-test $version" ] || fail "window --version"
# Qt's own options stand beside the program's.
[ "$("$bin/relay-board-test" -style fusion --version)" = "relay-board-test $version" ] ||
  fail "window -style fusion --version"
for wrong in "--no-such-option|Unknown option 'no-such-option'." "stray|Unexpected argument 'stray'."; do
  set +e
  "$bin/relay-board-test" "${wrong%%|*}" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  set -e
  [ "$status" -eq 2 ] || fail "${wrong%%|*} gives exit status $status"
  [ "$(head -1 "$work/err.txt")" = "relay-board-test: ${wrong#*|}" ] || fail "$(cat "$work/err.txt")"
  grep -q '^Usage: ' "$work/err.txt" || fail "no usage after ${wrong%%|*}"
  [ -s "$work/out.txt" ] && fail "${wrong%%|*} writes to standard output"
done
"$bin/virtual-relay-board" --help | grep -q -- '--name' || fail "board --help"
"$bin/relay-board-station" --help | grep -q -- '--slot NAME=PORT' || fail "station --help"

step "the installed window against the installed board"
mkfifo "$work/board-in"
"$bin/virtual-relay-board" --name installed <"$work/board-in" >"$work/board.log" 2>&1 &
pids+=($!)
exec 3>"$work/board-in"  # the board reads commands until this end closes
until [ -e "$XDG_RUNTIME_DIR/relayboard/installed" ]; do
  kill -0 "${pids[-1]}" 2>/dev/null || fail "the board stopped: $(cat "$work/board.log")"
  sleep 0.1
done
exec 4>"$work/display"
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
until [ -s "$work/display" ]; do
  kill -0 "${pids[-1]}" 2>/dev/null || fail "Xvfb stopped: $(cat "$work/xvfb.log")"
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM
"$bin/relay-board-test" >"$work/window.log" 2>&1 &
window=$!
pids+=($window)
until wid="$(xdotool search --all --onlyvisible --pid "$window" --name 'Modbus RTU Test Program')"; do
  kill -0 "$window" 2>/dev/null || fail "the window ended: $(cat "$work/window.log")"
  sleep 0.1
done
wid="$(head -1 <<<"$wid")"
# The window's class is the one the desktop entry announces, so the desktop matches them.
xdotool search --all --pid "$window" --classname "^$(entry StartupWMClass)\$" | grep -qx "$wid" ||
  fail "the window's class is not $(entry StartupWMClass)"
xdotool windowfocus --sync "$wid"
# The board's port is selected at start. From the port list: Tab to "Open" and press it,
# then Tab past the address, the mode and the time to the third relay and tick it.
xdotool key --delay 30 Tab Tab space Tab Tab Tab Tab Tab Tab space
until grep -q 'relay 3 on' "$work/board.log"; do
  kill -0 "$window" 2>/dev/null || fail "the window ended: $(cat "$work/window.log")"
  sleep 0.1
done
echo "board: $(grep 'relay 3 on' "$work/board.log")"
echo "package test passed: $(basename "$deb")"
