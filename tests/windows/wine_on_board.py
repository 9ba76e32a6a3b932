#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows build under Wine against the virtual board, in the test machine: trellane-cli.exe
reaches the board through Windows' own HID calls, which Wine serves from the guest's hidraw
nodes. One boot runs every case; each prints PASS or FAIL, and the exit status is 1 when any
failed, 77 when Wine cannot run here.

Wine's conditions: a prefix made on the host with winebus' "Enable SDL" set to 0 (otherwise its
udev bus never starts), udevd running for the comings and goings, a processor model without
SMAP, the hidraw node readable and writable for the user (root here)."""
import argparse
import ctypes
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The rig the test machine's other scripts share.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
from board_rig import Board, check, failures, image_hex  # noqa: E402

# Wine's start-up under emulation is slow, and its HID bus sees a new node a little later.
APPEAR_S = 90
CLI_S = 240
# Each board a serial of its own: Wine 8.0 takes an unplug in after the fact, and a board of
# the same serial (the same device instance) plugged in meanwhile could go with the old one.
SERIALS = (f"VB-WIN{n}" for n in itertools.count(1))


class WineProcess:
    """A Windows program under Wine, its output in files: the Wine processes it starts (the
    device manager, the services) inherit its standard handles and outlive it, so a pipe would
    never reach its end and reading it would wait for ever."""

    def __init__(self, command, env, folder):
        self.out = tempfile.TemporaryFile(dir=folder)
        self.err = tempfile.TemporaryFile(dir=folder)
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=self.err)

    @property
    def returncode(self):
        return self.process.returncode

    def poll(self):
        return self.process.poll()

    def kill(self):
        self.process.kill()

    def terminate(self):
        self.process.terminate()

    def communicate(self, timeout=None):
        """Its exit, then what it wrote, with Windows' line ends made Unix ones."""
        self.process.wait(timeout)
        texts = []
        for file in (self.out, self.err):
            file.seek(0)
            texts.append(file.read().decode("utf-8", "replace").replace("\r", ""))
        return texts[0], texts[1]


class Wine:
    """Runs Windows programs in one prefix, its server kept for the whole run."""

    def __init__(self, prefix, bin_dir, dll_dirs):
        # The prefix (its DLLs links to Wine's own) copied into the guest's memory: every Wine
        # process reads its registry and files, slow through the shared file system.
        self.folder = tempfile.mkdtemp(prefix="wine-")
        copy = os.path.join(self.folder, "prefix")
        shutil.copytree(prefix, copy, symlinks=True)
        prefix = copy
        # English: the cases read the CLI's messages, and Wine takes its locale from LANG.
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", LANG="en_US.UTF-8",
                        WINEDLLOVERRIDES="mscoree,mshtml=",
                        WINEPATH=";".join(self.windows_path(d) for d in dll_dirs))
        self.bin_dir = bin_dir
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)

    def windows_path(self, unix_path):
        # Wine maps the root of the Unix file system to drive Z:.
        return "Z:" + os.path.abspath(unix_path).replace("/", "\\")

    def start(self, program, *arguments, env=None):
        return WineProcess(["wine", os.path.join(self.bin_dir, program), *arguments],
                           dict(self.env, **(env or {})), self.folder)

    def run(self, program, *arguments, timeout=CLI_S, env=None):
        process = self.start(program, *arguments, env=env)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            return None, out, err
        return process.returncode, out, err

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env)
        shutil.rmtree(self.folder, ignore_errors=True)


def listed_board(wine, serial, seconds=APPEAR_S):
    """The board's entry in list --json once Wine shows it and no other board (an earlier
    case's may linger a moment after its unplug), or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        status, out, _ = wine.run("trellane-cli.exe", "list", "--json", timeout=CLI_S)
        if status == 0:
            boards = [entry for entry in json.loads(out or "[]") if entry.get("board")]
            if len(boards) == 1 and boards[0].get("serial") == serial:
                return boards[0]
        time.sleep(1)
    return None


def plugged_board(wine, program, *arguments):
    """A new virtual board, and its entry once Wine shows it alone (None if it never does)."""
    serial = next(SERIALS)
    board = Board(program, serial, *arguments)
    try:
        board.wait_for("plugged", 15)
        return board, listed_board(wine, serial)
    except BaseException:
        board.stop()
        raise


def shown(entry):
    return entry is not None or check(False, f"Wine shows the board, alone, within {APPEAR_S} s")


def described(status, out, err):
    return f"exit {status}\nout: {out}\nerr: {err}"


def test_list_and_round_trip(wine, board_program):
    board, entry = plugged_board(wine, board_program)
    try:
        if not check(entry is not None, "list shows the board with its serial, alone"):
            return
        check(entry["vendorId"] == "1234" and entry["productId"] == "0001"
              and entry["product"] == "Veltrac USB 256", "list shows its IDs and product",
              json.dumps(entry))
        # Wine 8.0 gives no location path: the port is empty there, never made up.
        check("port" in entry, "list has the port field", json.dumps(entry))
        print(f"    port under Wine: {entry['port']!r}", flush=True)

        status, out, err = wine.run("trellane-cli.exe", "--timeout-ms", "5000", "set", "3", "200")
        check(status == 0, "set 3,200 is acknowledged", described(status, out, err))
        check(image_hex([3, 200]) in board.outs(), "the board received the image",
              "\n".join(board.outs()))

        # get prints the next acknowledgment: the board echoes what a set sends meanwhile.
        getter = wine.start("trellane-cli.exe", "--timeout-ms", "60000", "get")
        time.sleep(20)  # get is waiting before the echo comes
        status, out, err = wine.run("trellane-cli.exe", "--timeout-ms", "5000", "set", "7")
        out_get, err_get = getter.communicate(timeout=CLI_S)
        check(status == 0 and getter.returncode == 0 and "7" in out_get,
              "get prints the acknowledgment of a set", described(getter.returncode, out_get,
                                                                  err_get))
    finally:
        board.stop()


def test_selftest(wine, board_program):
    board, entry = plugged_board(wine, board_program)
    try:
        if not shown(entry):
            return
        status, out, err = wine.run("trellane-cli.exe", "--timeout-ms", "2000", "selftest")
        check(status == 0 and "256/256 channels OK" in out, "selftest on a good board passes",
              described(status, out, err))
    finally:
        board.stop()

    board, entry = plugged_board(wine, board_program, "--stuck-low", "17", "--couple", "40:41")
    try:
        if not shown(entry):
            return
        with tempfile.TemporaryDirectory() as folder:
            report = os.path.join(folder, "report.json")
            status, out, err = wine.run("trellane-cli.exe", "--timeout-ms", "2000", "selftest",
                                        "--json", wine.windows_path(report))
            check(status == 1 and "254/256 channels OK" in out,
                  "selftest on a faulty board fails with exit 1", described(status, out, err))
            faulty = {}
            if os.path.exists(report):
                with open(report, encoding="utf-8") as file:
                    for channel in json.load(file)["channels"]:
                        if channel["status"] != "ok":
                            faulty[channel["channel"]] = (channel["status"],
                                                          channel.get("coupledWith", []))
            check(faulty == {17: ("stuck-low", []), 41: ("coupled", [40])},
                  "the diagnosis is stuck 17 and 40 coupled into 41", repr(faulty))
    finally:
        board.stop()


def test_unplugged_midway(wine, board_program):
    board, entry = plugged_board(wine, board_program, "--ack-delay-ms", "20")
    try:
        if not shown(entry):
            return
        cli = wine.start("trellane-cli.exe", "--timeout-ms", "3000", "selftest")
        board.wait_for_outs(lambda outs: len(outs) >= 5, CLI_S, cli)
        board.unplug()
        check(board.wait_for("unplugged", 15), "the board was unplugged mid-test")
        out, err = cli.communicate(timeout=CLI_S)
        # Said as the unplug it is, not as a failed write, whichever of the failed transfer
        # and the device list's change comes first.
        check(cli.returncode == 3 and "the board was unplugged during the self-test" in err,
              "selftest cut short by the unplug exits 3 saying so",
              described(cli.returncode, out, err))
        print(f"    what it said: {err.strip()!r}", flush=True)
    finally:
        board.stop()


def test_second_writer(wine, board_program):
    # Each acknowledgment late: the first self-test holds the board for minutes.
    board, entry = plugged_board(wine, board_program, "--ack-delay-ms", "200")
    try:
        if not shown(entry):
            return
        holder = wine.start("trellane-cli.exe", "--timeout-ms", "3000", "selftest")
        board.wait_for_outs(lambda outs: outs, CLI_S, holder)
        # An image no self-test step sends (a single channel is a walking step).
        status, out, err = wine.run("trellane-cli.exe", "--timeout-ms", "3000", "set", "4", "100",
                                    "200")
        check(status == 3 and re.search(r"in use by trellane-cli \(pid \d+\)", err),
              "a second writer is refused with the holder named", described(status, out, err))
        print(f"    what it said: {err.strip()!r}", flush=True)
        check(image_hex([4, 100, 200]) not in board.outs(), "the refused writer wrote nothing")
        holder.terminate()
        holder.communicate(timeout=CLI_S)
    finally:
        board.stop()


class XImage(ctypes.Structure):
    """The leading fields of Xlib's XImage, as far as reading pixels needs."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Xvfb in the guest: what Wine's windows draw on it, and clicks through XTEST."""

    WIDTH, HEIGHT = 1024, 768

    def __init__(self, display=":99"):
        self.display = display
        self.server = subprocess.Popen(["Xvfb", display, "-screen", "0",
                                        f"{self.WIDTH}x{self.HEIGHT}x24", "-nolisten", "tcp"],
                                       stderr=subprocess.DEVNULL)
        time.sleep(3)
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        for name in ("XFree", "XFlush", "XCloseDisplay"):
            getattr(self.x11, name).argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                    ctypes.c_ulong]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                       ctypes.c_ulong, ctypes.c_int]
        self.connection = ctypes.c_void_p(self.x11.XOpenDisplay(display.encode()))

    def pixels(self):
        """The whole screen as RGB bytes, row after row."""
        root = self.x11.XDefaultRootWindow(self.connection)
        image = self.x11.XGetImage(self.connection, ctypes.c_ulong(root), 0, 0, self.WIDTH,
                                   self.HEIGHT, ctypes.c_ulong(0xFFFFFFFF), 2)  # ZPixmap
        if not image:
            return b""
        try:
            fields = image.contents
            if fields.bits_per_pixel != 32:
                return b""
            raw = ctypes.string_at(fields.data, fields.bytes_per_line * fields.height)
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)
        # Depth 24 in 32 bits, least significant byte first: B, G, R, unused.
        rgb = bytearray(self.WIDTH * self.HEIGHT * 3)
        for y in range(self.HEIGHT):
            row = raw[y * fields.bytes_per_line:y * fields.bytes_per_line + self.WIDTH * 4]
            out = y * self.WIDTH * 3
            rgb[out:out + self.WIDTH * 3:3] = row[2::4]
            rgb[out + 1:out + self.WIDTH * 3:3] = row[1::4]
            rgb[out + 2:out + self.WIDTH * 3:3] = row[0::4]
        return bytes(rgb)

    def find(self, colour, minimum=200):
        """The top-left corner of the pixels of this colour, when there are enough of them."""
        data = self.pixels()
        wanted = bytes(colour)
        first = None
        count = 0
        for y in range(self.HEIGHT):
            row = data[y * self.WIDTH * 3:(y + 1) * self.WIDTH * 3]
            x = row.find(wanted)
            while x >= 0 and x % 3 != 0:
                x = row.find(wanted, x + 1)
            if x < 0:
                continue
            count += row.count(wanted)
            if first is None:
                first = (x // 3, y)
        return first if count >= minimum else None

    def wait_for(self, colour, seconds, interval=1.0):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            corner = self.find(colour)
            if corner:
                return corner
            time.sleep(interval)
        return None

    def click(self, x, y):
        self.xtest.XTestFakeMotionEvent(self.connection, -1, x, y, 0)
        self.xtest.XTestFakeButtonEvent(self.connection, 1, 1, 0)
        self.xtest.XTestFakeButtonEvent(self.connection, 1, 0, 0)
        self.x11.XFlush(self.connection)

    def stop(self):
        self.x11.XCloseDisplay(self.connection)
        self.server.terminate()
        self.server.wait(10)


LIME, RED = (0, 255, 0), (255, 0, 0)


def test_window_on_board(wine, board_program, plugins):
    """The window on the guest's X server: bound (the state label lime), a click on a command
    button reaches the board, the unplug turns the label red."""
    if not shutil.which("Xvfb"):
        check(False, "the window case needs Xvfb in the guest")
        return
    screen = Screen()
    board, entry = plugged_board(wine, board_program)
    window = None
    try:
        if not shown(entry):
            return
        started = time.monotonic()
        # Wine passes QT_* variables on only when spelt WINEQT_*.
        window = wine.start("trellane.exe", env={"DISPLAY": screen.display,
                                                 "WINEQT_QPA_PLATFORM": "windows",
                                                 "WINEQT_PLUGIN_PATH": wine.windows_path(plugins)})
        label = screen.wait_for(LIME, APPEAR_S)
        if not check(label is not None, "the window binds the board: its state label is lime"):
            return
        print(f"    window bound {time.monotonic() - started:.1f} s after its start", flush=True)
        # The label sits at (408, 400) of the client area, the command buttons' panel at
        # (8, 88), each button 24 x 16 from (4, 4) in it: channel 21 is row 1, column 5.
        x = label[0] - 408 + 8 + 4 + 5 * 24 + 12
        y = label[1] - 400 + 88 + 4 + 1 * 16 + 8
        screen.click(x, y)
        check(board.wait_for_outs(lambda outs: image_hex([21]) in outs, 30),
              "a click on Btn_21 reaches the board",
              "\n".join(board.outs()))
        board.unplug()
        board.wait_for("unplugged", 15)
        check(screen.wait_for(RED, 30) is not None, "the unplug turns the state label red")
    finally:
        if window is not None:
            window.kill()
            window.communicate()
        board.stop()
        screen.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--board", required=True, help="trellane-virtual-board")
    parser.add_argument("--bin", required=True, help="folder of the Windows programs")
    parser.add_argument("--prefix", required=True,
                        help="the Wine prefix made on the host (copied into the guest's memory)")
    parser.add_argument("--dlls", action="append", default=[],
                        help="folder of DLLs the programs load (may be repeated)")
    parser.add_argument("--plugins", help="the Windows Qt's plugin folder (the window case)")
    parser.add_argument("case", nargs="*", help="cases to run (default: all)")
    arguments = parser.parse_args()
    if not shutil.which("wine") or not os.path.exists("/dev/uhid"):
        print("SKIP: no Wine or no uhid here", flush=True)
        return 77
    # The guest writes to the prefix through its overlay: the host's copy stays as it was.
    wine = Wine(arguments.prefix, arguments.bin, arguments.dlls)
    cases = {"listAndRoundTrip": test_list_and_round_trip, "selfTest": test_selftest,
             "unpluggedMidway": test_unplugged_midway, "secondWriter": test_second_writer,
             "windowOnBoard": lambda w, b: test_window_on_board(w, b, arguments.plugins)}
    try:
        for name, case in cases.items():
            if arguments.case and name not in arguments.case:
                continue
            started = time.monotonic()
            print(f"--- {name}", flush=True)
            case(wine, arguments.board)
            print(f"--- {name}: {time.monotonic() - started:.1f} s", flush=True)
    finally:
        wine.stop()
    print(f"{len(failures)} failed" if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
