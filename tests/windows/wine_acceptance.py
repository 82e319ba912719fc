#!/usr/bin/env python3
"""The Windows programs under Wine, as a user would meet them, against Linux virtual boards.

The installer run silently, the installed window started from its Start-menu shortcut
against a board on COM12 (a port above COM9 that the registry lists, as a real adapter's),
then the uninstaller; the zip unpacked into a folder whose name has spaces and umlauts, and
from there the echo cases (each compared with the Linux window's log and wire) and
relay-board-check.exe on COM ports and through network gateways. Every check prints PASS or
FAIL with what it saw; the exit status is 1 when one failed. Every wait is for something to
happen (a board's line, a journal line, a window, a file), with a generous bound: on a
loaded machine things come late, and only a fault makes them not come at all.

Run by CTest in the Windows build (scripts/windows.sh --wine-test)."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

CAPTION = "Modbus RTU Test Program"
MAIN_PORT = 12  # board A: above COM9, so only the registry's list can offer it
ECHO_PORT = 34  # the echo cases' board, behind the line monitor
# The device path prefix of Windows, which no line meant for a person may show.
DEVICE_PATH = "\\\\.\\"


class Fatal(Exception):
    """Something the checks stand on did not come: no check after it can mean anything."""


def wait_until(bound, condition, poll=0.1):
    """True once `condition()` holds, False when `bound` seconds passed without it."""
    end = time.monotonic() + bound
    while True:
        if condition():
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(poll)


def run_wine(command, env, cwd=None):
    """A Wine command to its end: (exit status, what it printed). Its output goes through a
    file, never a pipe: the services Wine starts for the prefix inherit the first program's
    output and keep a pipe open long after it ended."""
    with tempfile.TemporaryFile("w+", encoding="utf-8", errors="replace") as out:
        # Bounded: a program that does not end (one hung in its exit did) fails its check
        # instead of holding up every check after it.
        try:
            status = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, timeout=300).returncode
            note = ""
        except subprocess.TimeoutExpired:
            status, note = -1, "\n(it did not end within 300 s: stopped)\n"
        out.seek(0)
        return status, out.read() + note


def strip_time(line):
    """A journal line without its time stamp ("<date> <time> : ")."""
    i = line.find(" : ")
    return line[i + 3 :] if i >= 0 else line


class Results:
    def __init__(self):
        self.failures = 0

    def check(self, name, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'}  {name}{': ' + detail if detail else ''}", flush=True)
        if not ok:
            self.failures += 1


class Log:
    """A growing text file read line by line, with a mark: what was written since."""

    def __init__(self, path):
        self.path = Path(path)
        self.at = 0

    def lines(self):
        try:
            return self.path.read_text(encoding="utf-8", errors="replace").splitlines()
        except FileNotFoundError:
            return []

    def mark(self):
        self.at = len(self.lines())

    def since(self):
        return self.lines()[self.at :]

    def has(self, pattern):
        return any(re.search(pattern, line) for line in self.since())

    def says(self, pattern, bound=30):
        return wait_until(bound, lambda: self.has(pattern))

    def first(self, pattern):
        return next((line for line in self.since() if re.search(pattern, line)), "")


class Board:
    """A Linux virtual board (or the line monitor), published under the runtime folder."""

    def __init__(self, env, name, extra=()):
        self.env, self.name = env, name
        self.log = Log(env.work / f"{name}.log")
        self.out = open(self.log.path, "w", encoding="utf-8")
        self.proc = subprocess.Popen(
            [str(env.lbuild / "src/vboard/virtual-relay-board"), "--name", name, *extra],
            stdin=subprocess.PIPE,
            stdout=self.out,
            stderr=subprocess.STDOUT,
            text=True,
            env=env.linux_env,
        )
        if not self.log.says(r"^relayboard: serving on", 30):
            self.stop()
            raise Fatal(f"board {name} did not start:\n" + "\n".join(self.log.lines()))

    def gateway(self, scheme):
        """The address printed on the serving line of its gateway: tcp://... or rtu+tcp://..."""
        found = next((line for line in self.log.lines() if f"serving on {scheme}://" in line), "")
        return found.split("serving on ", 1)[1].split()[0] if found else ""

    def do(self, answer, command):
        """A command, then the board's answer to it, so that what follows meets the new state."""
        self.log.mark()
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        if not self.log.says(answer):
            raise Fatal(f"board {self.name} did not take '{command}':\n" + "\n".join(self.log.lines()))

    def tty(self):
        return os.path.realpath(self.env.runtime / "relayboard" / self.name)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()


class Monitor:
    """The line monitor between a window and board BOARD, published as NAME; every frame on
    the wire lands in NAME.wire."""

    def __init__(self, env, name, board):
        self.env, self.name = env, name
        self.wire = env.work / f"{name}.wire"
        self.out = open(self.wire, "w", encoding="utf-8")
        self.err = open(env.work / f"{name}.err", "w", encoding="utf-8")
        self.proc = subprocess.Popen(
            [str(env.lbuild / "src/monitor/relay-line-monitor"), "--device", board, "--name", name, "--timeout", "3000"],
            stdout=self.out,
            stderr=self.err,
            env=env.linux_env,
        )
        if not wait_until(30, lambda: (env.runtime / "relayboard" / name).exists()):
            self.stop()
            raise Fatal(f"line monitor {name} did not start")

    def tty(self):
        return os.path.realpath(self.env.runtime / "relayboard" / self.name)

    def frames(self):
        """The frames on the wire without their times: direction, bytes, CRC and meaning. (The
        monitor's own notices, a missing reply's among them, depend on when it was stopped.)"""
        out = []
        for line in self.wire.read_text(encoding="utf-8", errors="replace").splitlines():
            m = re.match(r"^[0-9:.]+ +((master|board) -> .*)$", line)
            if m:
                text = re.sub(r"[0-9]+\.[0-9] ms", "", m.group(1))
                out.append(re.sub(r" +", " ", text))
        return out

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self.out.close()
        self.err.close()


class Window:
    """The window, under Wine or on Linux, on the virtual display; found by its caption, driven
    by keys, read through its journal."""

    def __init__(self, env, folder, journals, command, extra_env=None, caption=CAPTION):
        self.env = env
        self.caption = caption
        self.journal = None
        self.wid = ""
        start = time.time()
        time.sleep(0.01)
        self.out = open(env.work / "window.log", "w", encoding="utf-8")
        self.proc = subprocess.Popen(
            command,
            cwd=folder,
            stdout=self.out,
            stderr=subprocess.STDOUT,
            # A value of None takes the variable away.
            env={k: v for k, v in {**env.wine_env, **(extra_env or {})}.items() if v is not None},
        )
        # A program that ends instead (a DLL missing, a crash) is not waited for.
        wait_until(120, lambda: self.find() or self.proc.poll() is not None)
        if not self.wid:
            self.stop()
            raise Fatal("no window; its output:\n" + (env.work / "window.log").read_text(errors="replace"))
        # The keyboard's focus, as the window takes it (Wine) or as it is set (Linux: no window
        # manager); --sync waits until it is there.
        wait_until(
            30,
            lambda: self.xdotool("windowactivate", "--sync", self.wid) or self.xdotool("windowfocus", "--sync", self.wid),
        )

        if journals is None:
            return

        # Its first line, the banner, is written once the window is up: the newest journal
        # under JOURNALS written since the start.
        def newest():
            found = [p for p in Path(journals).rglob("*.log") if p.stat().st_mtime >= start and p.stat().st_size > 0]
            if found:
                self.journal = Log(max(found, key=lambda p: p.stat().st_mtime))
            return self.journal is not None

        if not wait_until(60, newest):
            self.stop()
            raise Fatal(f"no journal in {journals}")

    @staticmethod
    def xdotool(*args):
        return subprocess.run(["xdotool", *args], capture_output=True).returncode == 0

    def find(self):
        # Wine makes and drops windows while the program starts; a search that meets one being
        # dropped fails (BadWindow): the caller searches again.
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", self.caption], capture_output=True, text=True)
        self.wid = r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else ""
        return bool(self.wid)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=False)

    def lines(self):
        return [strip_time(line) for line in self.journal.since()]

    def says(self, pattern, bound=30):
        return wait_until(bound, lambda: any(re.search(pattern, line) for line in self.lines()))

    def last(self, pattern):
        found = [line for line in self.lines() if re.search(pattern, line)]
        return found[-1] if found else ""

    def shot(self, path):
        """The window as drawn: a window just shown may not be painted yet (one colour)."""

        def drawn():
            subprocess.run(["import", "-window", self.wid, str(path)], capture_output=True)
            colours = subprocess.run(["identify", "-format", "%k", str(path)], capture_output=True, text=True).stdout
            return colours.strip().isdigit() and int(colours) > 1

        wait_until(10, drawn, poll=0.5)

    def stop(self):
        # Closing a window from outside does not end a Wine program here: end it.
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        if self.wid:
            wait_until(60, lambda: not self.xdotool("getwindowname", self.wid))


class Env:
    """The prefix, the display, the folders and the environments of both sides."""

    def __init__(self, args):
        self.wbuild = Path(args.win_build).resolve()
        self.lbuild = Path(args.linux_build).resolve()
        self.update_docs = args.update_docs
        self.source = Path(__file__).resolve().parents[2]
        info = self.wbuild / "windows-package.txt"
        if not info.exists():
            raise Fatal(f"no Windows build in {self.wbuild} (scripts/windows.sh)")
        self.package = dict(line.split("=", 1) for line in info.read_text().splitlines() if "=" in line)
        self.work = Path(tempfile.mkdtemp(prefix="wine-checks-"))
        self.runtime = self.work / "run"
        self.runtime.mkdir(mode=0o700)
        self.prefix = self.wbuild / "wine"
        drive = self.prefix / "drive_c"
        # Unpacked as a user might: a name with spaces and characters outside ASCII.
        self.odd_folder = drive / "Prüfstand Linie 2"
        self.program_files = drive / "Program Files"
        self.start_menu = drive / "ProgramData/Microsoft/Windows/Start Menu/Programs"
        self.users = drive / "users"
        base = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
        base.update(LC_ALL="C.UTF-8", LANG="C.UTF-8", XDG_RUNTIME_DIR=str(self.runtime))
        self.linux_env = base
        self.wine_env = {
            **base,
            "WINEPREFIX": str(self.prefix),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
        }
        self.xvfb = None
        # Each run's screenshots, to look at: this run's only.
        self.shots = self.wbuild / "wine-shots"
        shutil.rmtree(self.shots, ignore_errors=True)
        self.shots.mkdir()

    def wine(self, *args):
        return run_wine(["wine", *args], self.wine_env)

    def unpacked(self):
        """The program's folder in the unpacked zip."""
        return next(self.odd_folder.glob("RelayTest-*-win64"))

    def prepare_prefix(self):
        """A prefix of our own. Its Fonts folder is also the offscreen platform's only font
        folder: it gets what the window under Wine draws with (the host's Liberation Sans, and
        Noto Sans CJK for the Chinese texts, as a Windows has a Chinese face) and Tahoma. What
        an earlier run installed or unpacked is taken away first."""
        if not (self.prefix / ".ready").exists():
            print(f"==> preparing the Wine prefix {self.prefix}", file=sys.stderr)
            shutil.rmtree(self.prefix, ignore_errors=True)
            run_wine(["wineboot", "-i"], self.wine_env)
            run_wine(["wineserver", "-w"], self.wine_env)
            (self.prefix / ".ready").touch()
        fonts = self.prefix / "drive_c/windows/Fonts"
        for tahoma in Path("/usr/share/wine/fonts").glob("tahoma*.ttf"):
            shutil.copy(tahoma, fonts)
        for font in (
            "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
            "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
            "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        ):
            target = fonts / Path(font).name
            target.unlink(missing_ok=True)
            target.symlink_to(font)
        for old in (self.program_files / "RelayTest", self.start_menu / "RelayTest", self.odd_folder):
            shutil.rmtree(old, ignore_errors=True)
        # A program that crashes ends at once with its report, rather than waiting in Wine's
        # debugger for someone to look.
        self.wine("reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug", "/v", "Debugger", "/t", "REG_SZ", "/d", "false", "/f")
        # The registry's list of serial ports is rebuilt each time the Wine server starts: it
        # stays up for the whole run, so that the ports added to it stay.
        run_wine(["wineserver", "-p"], self.wine_env)

    def start_display(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,),
            stdout=subprocess.DEVNULL,
            stderr=open(self.work / "xvfb.log", "w"),
        )
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise Fatal("Xvfb did not start: " + (self.work / "xvfb.log").read_text())
        for side in (self.linux_env, self.wine_env):
            side["DISPLAY"] = f":{number}"
        os.environ["DISPLAY"] = f":{number}"

    def link_com(self, n, tty):
        """COMn leads to TTY. Above COM9 the port goes into the registry's list of serial
        ports too, where a real adapter's driver puts it, unless Wine listed it by itself."""
        link = self.prefix / "dosdevices" / f"com{n}"
        link.unlink(missing_ok=True)
        link.symlink_to(tty)
        if n <= 9:
            return
        # Looked up each time: Wine builds the list anew whenever its server starts again.
        key = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"
        if re.search(rf"REG_SZ *COM{n}\s*$", self.wine("reg", "query", key)[1], re.M):
            pass
        else:
            self.wine("reg", "add", key, "/v", rf"\Device\RelayBoard{n}", "/t", "REG_SZ", "/d", f"COM{n}", "/f")
            print(f"COM{n}: added to SERIALCOMM (Wine lists only the ports it found itself)", file=sys.stderr)

    def close(self):
        run_wine(["wineserver", "-k"], self.wine_env)
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)


# --- the version record ---


def version_record(env, results):
    """The version record of RelayTest.exe, as Explorer reads it: the fixed part (file and
    product version as numbers) and the strings."""
    data = (Path(env.package["folder"]) / "RelayTest.exe").read_bytes()
    at = data.find(b"\xbd\x04\xef\xfe")
    fixed = "none found"
    if at >= 0:
        words = [int.from_bytes(data[at + 8 + 4 * i : at + 12 + 4 * i], "little") for i in range(4)]
        parts = [p for w in words for p in (w >> 16, w & 0xFFFF)]
        fixed = ".".join(map(str, parts[0:4])) + " " + ".".join(map(str, parts[4:8]))
    version = env.package["version"]
    results.check("version record, numbers", fixed == f"{version} 1.0.0.0", fixed)
    text = data.decode("utf-16-le", errors="ignore") + data[1:].decode("utf-16-le", errors="ignore")
    strings = {}
    for key in ("FileVersion", "ProductVersion"):
        m = re.search(key + r"\x00+([0-9.]+)\x00", text)
        strings[key] = m.group(1) if m else "none"
    results.check(
        "version record, strings",
        strings == {"FileVersion": version, "ProductVersion": "1.0.0.0"},
        " ".join(f"{k} {v}" for k, v in strings.items()),
    )


# --- the installer ---


def install_silently(env, results):
    """Silently, as an administrator's script would; then every file of the zip must be under
    Program Files, with a Start-menu shortcut that leads to the program."""
    print("==> the installer, silently", file=sys.stderr)
    rc = env.wine(env.package["installer"], "/S")[0]
    package = Path(env.package["folder"])
    installed = env.program_files / "RelayTest"
    missing = [str(f.relative_to(package)) for f in package.rglob("*") if f.is_file() and not (installed / f.relative_to(package)).is_file()]
    results.check(
        "installer /S puts every file of the zip under Program Files",
        rc == 0 and not missing and (installed / "Uninstall.exe").is_file(),
        f"exit status {rc}" + (f", missing: {' '.join(missing)}" if missing else ""),
    )
    lnk = env.start_menu / "RelayTest/RelayTest.lnk"
    target = ""
    if lnk.is_file():
        for s in re.findall(rb"[A-Z]:\\[ -~]*?\\RelayTest\.exe", lnk.read_bytes(), re.I):
            target = s.decode()
            break
    results.check(
        "Start-menu shortcut leads to the installed RelayTest.exe",
        target == r"C:\Program Files\RelayTest\RelayTest.exe",
        target or "no shortcut",
    )
    return target


def uninstall_silently(env, results):
    """The uninstaller runs a copy of itself from the temporary folder, which removes the
    program once the first has ended: done when the folder is gone."""
    print("==> the uninstaller, silently", file=sys.stderr)
    env.wine(str(env.program_files / "RelayTest/Uninstall.exe"), "/S")
    wait_until(120, lambda: not (env.program_files / "RelayTest").exists())
    roots = [env.program_files, env.prefix / "drive_c/Program Files (x86)", env.start_menu]
    roots += list(env.users.glob("*/AppData/Roaming/Microsoft/Windows/Start Menu"))
    left = [str(p.relative_to(env.prefix)) for root in roots if root.exists() for p in root.rglob("*") if "relaytest" in p.name.lower()]
    results.check("uninstaller leaves nothing in Program Files or the Start menu", not left, " ".join(left) or "nothing left")
    key = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\RelayTest"
    results.check("uninstaller removes its entry from the installed programs", env.wine("reg", "query", key)[0] != 0)


# --- the installed window against board A on COM12 ---

# The window's keyboard order, fixed by its layout: from "Open", RelayN is N + 3 Tabs away.
TABS_OPEN_TO_RELAY = {n: n + 3 for n in range(1, 9)}
# The port list has the focus at start, on COM3; it goes on COM4 ... COM9, COM12, COM34. The
# baud rates follow 9600, 14400, 19200, 28800.
DOWN_COM3_TO = {MAIN_PORT: 7, ECHO_PORT: 8}

# After "Open" at 9600 on COM12, F5 cases on board A: (what, board command before F5 and the
# board's answer to it, the first input line or failure after F5, screenshot). A silent board
# fails; the board back is read once the link waited for the line to settle.
F5_CASES = [
    ("input 3 on", ("in 3 on", r"^inputs"), r"Optocoupler\[3\]Open", "input3"),
    ("silent board: the read fails", ("fault silent", r"^fault silent"), r"Call Modbus 0x02 function failed!", "silent"),
    ("the board back: inputs 3 and 5 on", ("fault off", r"^fault"), None, None),
    ("the board back: inputs 3 and 5 on", ("in 5 on", r"^inputs"), r"Optocoupler\[5\]Open", "recovered"),
]


def installed_window(env, results, board, shortcut):
    """Started from the shortcut's target. Both ports above COM9 are tried at 28800 first,
    which the library's Windows side does not know: the link refuses it before opening
    anything, and the log names the port. Then "Open" at 9600 on COM12, Relay3, F5 in the
    cases above, and a reply 0.8 s late; a screenshot of each."""
    print(f"==> the installed window under Wine on Xvfb, against a board on COM{MAIN_PORT}", file=sys.stderr)
    shots = env.shots
    exe = run_wine(["winepath", "-u", shortcut], env.wine_env)[1].strip()
    if not shortcut or not Path(exe).is_file():
        results.check("window: the installed RelayTest.exe shows its window", False, "no shortcut target")
        return
    try:
        w = Window(env, Path(exe).parent, env.users, ["wine", exe])
    except Fatal as e:
        results.check("window: the installed RelayTest.exe shows its window", False, str(e))
        return
    try:
        w.journal.mark()
        w.keys(*["Down"] * DOWN_COM3_TO[ECHO_PORT], "Tab", "Down", "Down", "Down", "Tab", "space")  # COM34, 28800, "Open"
        w.says(f"COM{ECHO_PORT}")
        line = w.last(r"COM[0-9]")
        w.journal.mark()
        w.keys("shift+Tab", "shift+Tab", "Up", "Tab", "Tab", "space")  # COM12, still 28800, "Open"
        w.says(f"COM{MAIN_PORT}")
        line += " | " + w.last(r"COM[0-9]")
        w.shot(shots / "28800.png")
        results.check(
            "window: the port list goes on COM9, COM12, COM34; the log names them so",
            re.match(rf"COM{ECHO_PORT}: .* \| COM{MAIN_PORT}: ", line) is not None and DEVICE_PATH not in "\n".join(w.journal.lines()),
            line,
        )
        w.journal.mark()
        w.keys("shift+Tab", "Up", "Up", "Up", "Tab", "space")  # 9600, "Open"
        w.says("Successfully connected device!")
        w.shot(shots / "opened.png")
        w.journal.mark()
        board.log.mark()
        w.keys(*["Tab"] * TABS_OPEN_TO_RELAY[3], "space")
        ok = board.log.says(r"^relay 3 on")
        results.check(f"window: Relay3 on COM{MAIN_PORT} switches relay 3 on", ok, board.log.first(r"^relay 3") or "board printed nothing")
        for what, (command, answer), expect, shot in F5_CASES:
            board.do(answer, command)
            if expect is None:
                continue
            w.journal.mark()
            w.keys("F5")
            w.says(r"Optocoupler|function failed")
            line = next((l for l in w.lines() if re.search(r"Optocoupler|function failed", l)), "")
            w.shot(shots / f"{shot}.png")
            results.check(f"window: F5, {what}", re.search(expect, line) is not None, line or "nothing in the log")
        late_reply(results, board, w, shots)
        # The checks leave the source tree alone; the picture in docs/ is renewed on request.
        if env.update_docs and (shots / "input3.png").exists():
            shutil.copy(shots / "input3.png", env.source / "docs/main-window-wine.png")
        print(f"screenshots in {shots}: 28800, opened, input3, silent, recovered, late: look at them", file=sys.stderr)
    finally:
        w.stop()


def late_reply(results, board, w, shots):
    """A reply that comes after its request timed out. The board answers F5 0.8 s late; once
    the window has given up on it, input 7 goes on and F5 comes again. Without a wait for the
    line to settle, the late answer (input 7 off) would be taken for the new one. Windows has
    no readiness wait on a serial handle: the link sleeps out the settling time instead."""
    board.do(r"^fault", "fault late 800")
    w.journal.mark()
    w.keys("F5")
    w.says(r"Call Modbus 0x02 function failed!")
    board.do(r"^fault", "fault off")
    board.do(r"^inputs", "in 7 on")
    w.journal.mark()
    w.keys("F5")
    w.says(r"Optocoupler|function failed")
    line = next((l for l in w.lines() if re.search(r"Optocoupler|function failed", l)), "")
    w.shot(shots / "late.png")
    results.check("window: after a late reply, F5 reads input 7 on", "Optocoupler[7]Open" in line, line or "no input line in the log")


# --- the echo cases: the same on Windows as on Linux ---

# Each case in a window of its own, so that each starts from a link that has not yet seen the
# line: "Adapter Echoes What It Sends" ticked in the Settings menu, "Open", then one command
# to a board behind a line that echoes (through the monitor, which records the wire). A board
# "without one" is a silent board: the echo alone comes back, and for a relay write it is a
# copy of the reply that never came. The relay write reaches Relay2 without a board and
# Relay3 with one; the read-board case finds input 4 on, so that a stale or misplaced reply
# shows.
#   (case, board's fault, keys after "Open", the line the log waits for, what it must hold)
ECHO_CASES = [
    ("write-no-board", "silent", ["Tab"] * TABS_OPEN_TO_RELAY[2] + ["space"], r"Turn on the relay\[2\]", r"Call Modbus 0x05 function failed!"),
    ("read-no-board", "silent", ["F5"], r"function failed|Optocoupler", r"Call Modbus 0x02 function failed!"),
    ("write-board", "off", ["Tab"] * TABS_OPEN_TO_RELAY[3] + ["space"], r"Turn on the relay\[3\]", r"Turn on the relay\[3\]"),
    ("read-board", "off", ["F5"], r"function failed|Optocoupler", r"Optocoupler\[4\]Open"),
]


def zip_window(env):
    """RelayTest.exe from the unpacked zip, with the window's journal."""
    return Window(env, env.unpacked(), env.users, ["wine", "RelayTest.exe"])


def echo_case(env, platform, fault, keys, last):
    """One case on one side (linux or wine): its log, wire and board output."""
    board = Board(env, "echo")
    try:
        board.do(r"^echo on", "echo on")
        board.do(r"^fault", f"fault {fault}")
        board.do(r"^inputs", "in 4 on")
        monitor = Monitor(env, "wire", board.tty())
        try:
            if platform == "wine":
                env.link_com(ECHO_PORT, monitor.tty())
                w = zip_window(env)
            else:
                w = linux_window(env, monitor.tty())
            try:
                # Settings, its second item; then the port (COM34 on Windows, the one selected
                # at start on Linux) and "Open".
                w.keys("alt+s", "Down", "Return")
                if platform == "wine":
                    w.keys(*["Down"] * DOWN_COM3_TO[ECHO_PORT])
                w.keys("Tab", "Tab", "space")
                w.says(r"Successfully connected device!|Failed to connect")
                w.shot(env.shots / f"echo-{platform}-opened.png")
                w.journal.mark()
                board.log.mark()
                w.keys(*keys)
                w.says(last)
                log = w.lines()
            finally:
                w.stop()
        finally:
            monitor.stop()
        return log, monitor.frames(), board.log.since()
    finally:
        board.stop()


def linux_window(env, tty):
    """A Linux window of its own: its port list holds TTY alone, its journal and settings are
    its own."""
    home = env.work / "linux"
    shutil.rmtree(home, ignore_errors=True)
    (home / "run/relayboard").mkdir(parents=True)
    (home / "run").chmod(0o700)
    (home / "run/relayboard/wire").symlink_to(tty)
    return Window(
        env,
        env.work,
        home / "state",
        [str(env.lbuild / "src/gui/relay-board-test")],
        {
            "XDG_RUNTIME_DIR": str(home / "run"),
            "XDG_STATE_HOME": str(home / "state"),
            "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_DATA_HOME": str(home / "data"),
            "QT_QPA_PLATFORM": "xcb",
        },
    )


def echo_checks(env, results):
    print("==> the echo cases, on Linux and under Wine", file=sys.stderr)
    for name, fault, keys, last, expect in ECHO_CASES:
        seen = {}
        for platform in ("linux", "wine"):
            try:
                seen[platform] = echo_case(env, platform, fault, keys, last)
            except Fatal as e:
                seen[platform] = ([f"({platform} {name}: {e})"], [], [])
        log, wire, board = seen["wine"]
        ok = any(re.search(expect, line) for line in log)
        if name in ("write-board", "read-board"):
            ok = ok and not any("failed" in line for line in log)
        if name == "write-board":
            ok = ok and any(line.startswith("relay 3 on") for line in board)
        ok = ok and seen["linux"] == seen["wine"]
        results.check(f"echo, {name}: the log, wire and board as on Linux", ok, "|".join(log))
        print(f"      Linux log:  {'|'.join(seen['linux'][0])}")
        print(f"      Wine log:   {'|'.join(log)}")
        print(f"      Linux wire: {'|'.join(seen['linux'][1])}")
        print(f"      Wine wire:  {'|'.join(wire)}")


# --- the window through a network gateway ---


def gateway_window(env, results, board):
    """"Settings > Network Gateway..." (its third item) with board A's Modbus TCP gateway
    typed in; the gateway is then the port selected, "Open" connects through Winsock, and
    Relay4 (off on the board: the window on COM12 left relay 3 on) reaches the board."""
    print("==> the window through a Modbus TCP gateway, under Wine", file=sys.stderr)
    address = board.gateway("tcp")
    try:
        w = zip_window(env)
    except Fatal as e:
        results.check("window: through a gateway", False, str(e))
        return
    try:
        w.keys("alt+s", "Down", "Down", "Return")
        if not wait_until(30, lambda: Window.xdotool("search", "--onlyvisible", "--name", "^Network Gateway$")):
            results.check("window: Settings > Network Gateway... shows its dialog", False)
            return
        subprocess.run(["xdotool", "type", "--delay", "20", address], check=False)
        w.keys("Return", "Tab", "Tab", "space")  # "Add"; from the port list, "Open"
        opened = w.says(r"Successfully connected device!|Failed to connect")
        line = w.last(r"Successfully connected device!|Failed to connect|TCP")
        results.check(f"window: Open through {address}", opened and "Successfully" in line, line or "nothing in the log")
        board.log.mark()
        w.keys(*["Tab"] * TABS_OPEN_TO_RELAY[4], "space")
        ok = board.log.says(r"^relay 4 on")
        results.check("window: Relay4 through the gateway switches relay 4 on", ok, board.log.first(r"^relay 4") or "board printed nothing")
    finally:
        w.stop()


# --- the zip, unpacked where a user might ---


def unpack_zip(env, results):
    print(f"==> the zip, unpacked into C:\\{env.odd_folder.name}\\", file=sys.stderr)
    env.odd_folder.mkdir(parents=True, exist_ok=True)
    try:
        with zipfile.ZipFile(env.package["zip"]) as z:
            z.extractall(env.odd_folder)
        ok = (env.odd_folder / Path(env.package["folder"]).name / "sqldrivers/qsqlite.dll").is_file()
        detail = "unpacked"
    except (OSError, zipfile.BadZipFile) as e:
        ok, detail = False, str(e)
    results.check("zip unpacks into a folder named with spaces and umlauts", ok, detail)


# --- the user's language and a dark desktop ---

# (language as Wine takes it from the environment, the window's caption in it, the banner
# the journal begins with). The catalogues ship in the zip's translations/ folder; Qt's
# own ones beside them.
LANGUAGES = [
    ("de_DE.UTF-8", "Modbus-RTU-Testprogramm", "ZEMORA(ZM) Modbus-RTU-Testprogramm V1.0"),
    ("zh_CN.UTF-8", "Modbus RTU 测试程序", "ZEMORA(ZM) Modbus RTU 测试程序 V1.0"),
]


def languages(env, results):
    """The window from the unpacked zip under a German and a Chinese Windows: its caption
    and its journal speak the user's language."""
    print("==> the window in the user's language, under Wine", file=sys.stderr)
    for locale, caption, banner in LANGUAGES:
        restart_wine(env)
        try:
            # The language from LANG and LC_MESSAGES; the characters stay UTF-8 (LC_CTYPE), so
            # that the folder with umlauts keeps its name, whatever locales the host has.
            language = {"LANG": locale, "LC_MESSAGES": locale, "LC_CTYPE": "C.UTF-8", "LC_ALL": None}
            w = Window(env, env.unpacked(), env.users, ["wine", "RelayTest.exe"], language, caption=caption)
        except Fatal as e:
            results.check(f"language {locale}: the window's caption", False, str(e))
            continue
        try:
            first = w.journal.lines()[0] if w.journal.lines() else ""
            w.shot(env.shots / f"language-{locale.split('.')[0]}.png")
            results.check(f"language {locale}: the caption and the journal's first line", strip_time(first) == banner, strip_time(first) or "empty journal")
        finally:
            w.stop()
    restart_wine(env)


def restart_wine(env):
    """Wine takes the user's language from the environment its server starts in: the next
    program starts a new one, in its own."""
    run_wine(["wineserver", "-k"], env.wine_env)
    run_wine(["wineserver", "-w"], env.wine_env)


def dark_desktop(env, results):
    """Windows' "apps use dark mode" set for the user: the window takes the dark palette, so
    its log, drawn on the palette's base, is dark where it is white on a light desktop."""
    print("==> the window under a dark desktop, under Wine", file=sys.stderr)
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
    shades = {}
    for dark in (False, True):
        env.wine("reg", "add", key, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d", "0" if dark else "1", "/f")
        try:
            w = Window(env, env.unpacked(), env.users, ["wine", "RelayTest.exe"])
        except Fatal as e:
            results.check(f"{'dark' if dark else 'light'} desktop: the window shows", False, str(e))
            continue
        try:
            shot = env.shots / f"{'dark' if dark else 'light'}.png"
            w.shot(shot)
            # A point well inside the log, below its few lines.
            r = subprocess.run(["convert", str(shot), "-format", "%[fx:int(255*p{500,600}.luminance)]", "info:"], capture_output=True, text=True)
            shades[dark] = int(r.stdout.strip() or -1)
        finally:
            w.stop()
    env.wine("reg", "delete", key, "/v", "AppsUseLightTheme", "/f")
    light, dark = shades.get(False, -1), shades.get(True, -1)
    results.check("dark desktop: the log is dark, and light on a light desktop", 0 <= dark < 80 and light > 200, f"log's luminance {dark} dark, {light} light (of 255)")


# --- the station's window ---


def station_window(env, results, board):
    """relay-board-station.exe from the unpacked zip with one slot on COM12: a serial typed as
    a barcode reader types it (then Enter) starts the check at once; its record, read back by
    relay-board-check.exe's report from the same file, says the board passed."""
    print("==> relay-board-station.exe under Wine, one slot on COM12", file=sys.stderr)
    serial = f"WINE-ST-{int(time.time())}"
    db = "C:\\station.sqlite"
    command = ["wine", "relay-board-station.exe", "--slot", f"Fixture A=COM{MAIN_PORT}", "--station", "wine", "--db", db]
    try:
        w = Window(env, env.unpacked(), None, command, caption="station wine")
    except Fatal as e:
        results.check("station: relay-board-station.exe shows its window", False, str(e))
        return
    try:
        board.log.mark()
        subprocess.run(["xdotool", "type", "--delay", "20", serial], check=False)
        w.keys("Return")
        started = board.log.says(r"^relay 1 on", 60)
        results.check("station: a scanned serial starts the check on its slot", started, board.log.first(r"^relay") or "the board saw no switch")

        def history():
            _, report = run_check(env, "report", "--db", db, "--serial", serial, quiet=True)
            return history_line(report, serial)

        # The record is written as the run ends; the verdict comes with it.
        wait_until(120, lambda: re.search(r"passed", history()) is not None, poll=2)
        line = history()
        w.shot(env.shots / "station.png")
        results.check("station: the run is recorded as passed, read back by the report", "passed" in line, line or f"no history of {serial}")
    finally:
        w.stop()


# --- relay-board-check.exe from the unpacked zip ---


def run_check(env, *args, quiet=False):
    status, out = run_wine(["wine", "relay-board-check.exe", *args], env.wine_env, cwd=env.unpacked())
    if not quiet:
        print(out, end="")
    return status, out


def history_line(text, serial):
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(f"History of board {serial}") and i + 1 < len(lines):
            return lines[i + 1].strip()
    return ""


def check_cases(serial, tcp, rtu_tcp, other_tcp):
    """The check's cases: (what, board A's command and its answer before, arguments, exit
    status, what the output must hold, what it must not). The gateways are the virtual
    boards' own, on loopback: Winsock under Wine reaches them as a Windows machine reaches a
    gateway on its network."""
    com = f"COM{MAIN_PORT}"
    return [
        ("--port COM12, healthy board", None, ["--port", com, "--serial", serial], 0, None, DEVICE_PATH),
        ("relay 3 stuck: fails", ("stuck 3", r"^stuck"), ["--port", com, "--serial", f"{serial}-stuck"], 1, r"FAIL  relay 3 alone", None),
        ("--baud 14400", ("stuck off", r"^stuck"), ["--port", com, "--baud", "14400", "--quiet"], 0, None, None),
        ("--baud 28800: cannot run", None, ["--port", com, "--baud", "28800"], 2, None, None),
        ("--port COM7 (nothing there): cannot run", None, ["--port", "COM7"], 2, None, None),
        ("--port COM15 (nothing there): cannot run, says COM15", None, ["--port", "COM15"], 2, r"COM15", DEVICE_PATH),
        ("through a Modbus TCP gateway", None, ["--port", tcp, "--no-record"], 0, re.escape(tcp.split("//")[1]), None),
        ("through a transparent gateway (RTU over TCP)", None, ["--port", rtu_tcp, "--no-record"], 0, None, None),
        ("a refused gateway: cannot run, names host and port", None, ["--port", "tcp://127.0.0.1:1", "--no-record"], 2, r"127\.0\.0\.1:1\b", None),
        ("two boards at once, COM12 and a gateway", None, ["--port", com, "--port", other_tcp, "--no-record"], 0, None, None),
    ]


def check_program(env, results, board):
    print("==> relay-board-check.exe under Wine, from the unpacked zip", file=sys.stderr)
    serial = f"WINE-{int(time.time())}"
    user = os.environ.get("USER") or subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
    # Each record, through the SQLite driver beside the program, in the local application
    # data, read back by the report: the board's history names the Windows user, and a failed
    # step on a port that is still there is a failure, not an abort.
    histories = {
        "--port COM12, healthy board": (serial, rf" {re.escape(user)} *passed", "keeps its record; the report reads it back"),
        "relay 3 stuck: fails": (f"{serial}-stuck", r" failed: relay 3 alone", "records the stuck relay as a failure"),
    }
    other = Board(env, "B", ["--tcp", "0", "--no-pty"])
    try:
        cases = check_cases(serial, board.gateway("tcp"), board.gateway("rtu+tcp"), other.gateway("tcp"))
        for what, before, args, status, has, lacks in cases:
            if before:
                board.do(before[1], before[0])
            rc, out = run_check(env, *args)
            ok = rc == status and (not has or re.search(has, out) is not None) and (not lacks or lacks not in out)
            results.check(f"relay-board-check.exe {what}", ok, f"exit status {rc}")
            if what in histories:
                board_serial, expect, said = histories[what]
                _, report = run_check(env, "report", "--serial", board_serial)
                history = history_line(report, board_serial)
                results.check(
                    f"relay-board-check.exe {said}",
                    "spooled:" not in out and re.search(expect, history) is not None,
                    history or f"no history of {board_serial}",
                )
        burn_in_stopped(env, results, board)
        # The list of serial ports as the scan reads it: Wine may have built it anew.
        env.link_com(MAIN_PORT, board.tty())
        scan(env, results)
    finally:
        other.stop()


def burn_in_stopped(env, results, board):
    """Ctrl-C in a burn-in, once a relay is on: the check ends the step in hand, switches every
    relay off and gives the summary of the runs that ended."""
    board.log.mark()
    out = open(env.work / "check-interrupted.txt", "w")
    proc = subprocess.Popen(
        ["wine", "relay-board-check.exe", "--port", f"COM{MAIN_PORT}", "--repeat", "1000"],
        cwd=env.unpacked(),
        env=env.wine_env,
        stdout=out,
        stderr=subprocess.STDOUT,
    )
    wait_until(60, lambda: board.log.has(r"^relay [0-9] on") or proc.poll() is not None)
    proc.send_signal(signal.SIGINT)
    try:
        rc = proc.wait(120)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = proc.wait()
    out.close()
    text = (env.work / "check-interrupted.txt").read_text(errors="replace")
    print(text, end="")
    board.do(r"^relays", "status")
    relays = board.log.first(r"^relays")
    results.check(
        "relay-board-check.exe --repeat 1000, Ctrl-C: stops, every relay off",
        rc == 2 and "interrupted after" in text and relays.startswith("relays 00000000"),
        f"exit status {rc}, {relays.split(',')[0]}",
    )


def scan(env, results):
    """Every port the registry lists, in order, at one rate: COM12's board is found. Wine
    gives the machine's own serial ports COM names (/dev/ttyS0 is COM1); the scan may not
    write to them: such a port leads to a silent board instead, which it passes over."""
    quiet = None
    try:
        for link in sorted((env.prefix / "dosdevices").glob("com*")):
            if link.is_symlink() and re.match(r"/dev/tty[A-Z]", os.readlink(link)):
                if quiet is None:
                    quiet = Board(env, "quiet")
                    quiet.do(r"^fault silent", "fault silent")
                print(f"{link.name}: {os.readlink(link)} is the machine's; a silent board stands in", file=sys.stderr)
                link.unlink()
                link.symlink_to(quiet.tty())
        rc, out = run_check(env, "--scan", "--baud", "9600")
        found = next((line for line in out.splitlines() if "--port" in line), f"exit status {rc}")
        results.check(
            f"relay-board-check.exe --scan searches the ports and finds COM{MAIN_PORT}'s board",
            rc == 0 and f"--port COM{MAIN_PORT} " in out and DEVICE_PATH not in out,
            found,
        )
    finally:
        if quiet:
            quiet.stop()


STAGES = ["version", "install", "window", "uninstall", "zip", "echo", "gateway", "station", "check", "language", "dark"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--win-build", default=os.environ.get("WIN_BUILD_DIR", "build-windows"), help="the Windows build (default: build-windows)")
    parser.add_argument("--linux-build", default=os.environ.get("BUILD_DIR"), help="the Linux build with the virtual board, the line monitor and the window (default: WIN_BUILD/linux)")
    parser.add_argument("--only", action="append", choices=STAGES, help="run only these stages (repeatable); the installer's stages need each other")
    parser.add_argument("--prepare-prefix", action="store_true", help="only make the Wine prefix ready (its fonts), as the suites need it")
    parser.add_argument("--update-docs", action="store_true", default=bool(os.environ.get("RELAY_UPDATE_DOCS")), help="copy the window's screenshot to docs/main-window-wine.png")
    args = parser.parse_args()
    if not args.linux_build:
        args.linux_build = str(Path(args.win_build) / "linux")
    stages = args.only or STAGES
    results = Results()
    env = None
    board = None
    try:
        env = Env(args)
        if args.prepare_prefix:
            env.prepare_prefix()
            return 0
        # The display first: the Wine programs that the prefix's first command starts (its
        # desktop among them) take the display they find then, for the whole run.
        env.start_display()
        env.prepare_prefix()
        if "version" in stages:
            version_record(env, results)
        board = Board(env, "A", ["--tcp", "0", "--rtu-tcp", "0"])
        env.link_com(MAIN_PORT, board.tty())
        env.link_com(ECHO_PORT, board.tty())  # for now: the echo cases link it to their own board
        shortcut = ""
        if {"install", "window", "uninstall"} & set(stages):
            shortcut = install_silently(env, results)
        if "window" in stages:
            installed_window(env, results, board, shortcut)
        if {"install", "window", "uninstall"} & set(stages):
            uninstall_silently(env, results)
        if {"zip", "echo", "gateway", "station", "language", "dark", "check"} & set(stages):
            unpack_zip(env, results)
        if "echo" in stages:
            echo_checks(env, results)
        if "gateway" in stages:
            gateway_window(env, results, board)
        if "station" in stages:
            station_window(env, results, board)
        if "check" in stages:
            check_program(env, results, board)
        # Last: each restarts Wine's server, which forgets the serial ports added to its list.
        if "language" in stages:
            languages(env, results)
        if "dark" in stages:
            dark_desktop(env, results)
    except Fatal as e:
        print(f"FAIL  {e}", flush=True)
        results.failures += 1
    finally:
        if board:
            board.stop()
        if env:
            env.close()
    if results.failures:
        print(f"{results.failures} check(s) failed", file=sys.stderr)
        return 1
    print("all Wine checks passed", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
