# SPDX-License-Identifier: MIT
"""The trellane package and its pytest plugin against the virtual board, in the virtual
machine (run by lib_on_board.py, which sets the programs' paths in the environment)."""
import json
import os
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

import pytest

import trellane

BOARD = os.environ["TRELLANE_VIRTUAL_BOARD"]
CLI = os.environ["TRELLANE_CLI"]
WINDOW = os.environ["TRELLANE_WINDOW"]
EXAMPLES = os.environ["TRELLANE_EXAMPLES"]
# Our instrumented programs carry their own sanitizer runtime: no preloaded one.
TOOL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
# A minute per self-test step: wrong answers settle long before, so a loaded host cannot fail it.
PATIENT = 60.0


def eventually(condition, seconds=20.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class VirtualBoard:
    def __init__(self, serial, *options):
        self.serial = serial
        self.process = subprocess.Popen([BOARD, "--serial", serial, *options],
                                        stdout=subprocess.DEVNULL, env=TOOL_ENV)
        self.info = eventually(lambda: next(
            (b for b in trellane.boards() if b.serial == serial), None))
        assert self.info, f"the virtual board {serial} did not appear"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        eventually(lambda: all(b.serial != self.serial for b in trellane.boards()))


@pytest.fixture
def board_factory():
    started = []

    def start(serial, *options):
        board = VirtualBoard(serial, *options)
        started.append(board)
        return board
    yield start
    for board in started:
        board.stop()


def test_list_is_the_clis(board_factory):
    board_factory("VB-LIST")
    listed = subprocess.run([CLI, "list", "--json"], capture_output=True, text=True, check=True,
                            env=TOOL_ENV)
    assert trellane.devices() == json.loads(listed.stdout)
    assert [b.serial for b in trellane.boards()] == ["VB-LIST"]


def test_open_by_serial_and_by_port(board_factory):
    healthy = board_factory("VB-SERIAL")
    with trellane.open("serial:VB-SERIAL") as board:
        assert board.info.path == healthy.info.path
    board_factory("VB-PORT", "--usb")
    # udev names the port once it has handled the node.
    port = eventually(lambda: next(b.port for b in trellane.boards() if b.serial == "VB-PORT"))
    assert port, "the USB board has no port"
    with trellane.open("port:" + port) as board:
        assert board.info.serial == "VB-PORT"
    with pytest.raises(trellane.BoardNotFound, match="several boards"):
        trellane.open()


def test_set_and_wait_round_trip(board_factory):
    board_factory("VB-ECHO")
    with trellane.open() as board:
        assert board.acknowledged == frozenset()
        board.set({1, 17})
        board.set_channel(5, True)
        latency = board.wait_for({1, 5, 17}, timeout=5.0)
        assert 0 < latency < 5.0
        assert board.acknowledged == {1, 5, 17}
        board.set_channel(17, False)
        assert board.wait_for({1, 5}, timeout=5.0) > 0
        with pytest.raises(trellane.InvalidArgument):
            board.set({256})
        with pytest.raises(trellane.InvalidArgument):
            board.set_channel(-1, True)


def test_stuck_channel_times_out(board_factory):
    board_factory("VB-STUCK", "--stuck-low", "9")
    with trellane.open("serial:VB-STUCK") as board:
        board.set({9, 10})
        with pytest.raises(trellane.Timeout, match="within 300 ms"):
            board.wait_for({9, 10}, timeout=0.3)
        assert board.acknowledged == {10}


def test_short_selftest_gives_the_exact_faults(board_factory, tmp_path):
    board_factory("VB-FAULTY", "--stuck-low", "17", "--stuck-high", "200", "--couple", "40:41")
    store = str(tmp_path / "results.sqlite")
    with trellane.open("serial:VB-FAULTY") as board:
        result = board.selftest(sequence="short", note="WO-1234", timeout=PATIENT, store=store)
    assert not result.passed
    assert result.faults == {17: "stuck-low", 200: "stuck-high", 41: "coupled"}
    assert result.coupled_with == {41: [40]}
    assert result.json["recorded"] is True and result.json["runId"] > 0
    assert result.json["tool"]["name"] == "libtrellane"
    # Recorded as the command line records it: its history reads the run back.
    history = subprocess.run([CLI, "history", "--store", store, "--json"], capture_output=True,
                             text=True, check=True, env=TOOL_ENV)
    runs = json.loads(history.stdout)
    runs = runs if isinstance(runs, list) else runs["runs"]
    assert [(r["note"], r["result"], r["tool"]["name"]) for r in runs] == [
        ("WO-1234", "fail", "libtrellane")]


def test_unplugged_mid_wait_raises_board_gone(board_factory):
    silent = board_factory("VB-GONE", "--no-echo")
    with trellane.open("serial:VB-GONE") as board:
        board.set({3})
        threading.Timer(1.0, silent.process.terminate).start()
        started = time.monotonic()
        with pytest.raises(trellane.BoardGone):
            board.wait_for({3}, timeout=60.0)
        assert time.monotonic() - started < 30
        with pytest.raises(trellane.BoardGone):
            board.set({3})


def test_unplugged_mid_selftest_raises_board_gone_with_the_report(board_factory):
    # Silent, so each step waits its whole timeout and the test is surely under way.
    silent = board_factory("VB-CUT", "--no-echo")
    with trellane.open("serial:VB-CUT") as board:
        threading.Timer(1.5, silent.process.terminate).start()
        with pytest.raises(trellane.BoardGone, match="unplugged during the self-test") as gone:
            board.selftest(sequence="short", timeout=0.5, record=False)
        assert board.last_selftest is None
    report = gone.value.report
    assert report["result"] == "fail"
    assert report["board"]["serial"] == "VB-CUT"
    assert report["tool"]["name"] == "libtrellane"


def test_plugged_back_resumes(board_factory):
    board_factory("VB-REPLUG", "--unplug-after", "3000", "--replug-after", "1000")
    with trellane.open("serial:VB-REPLUG") as board:
        board.set({7})
        board.wait_for({7}, timeout=5.0)

        def gone():
            try:
                board.set({7})
                return False
            except trellane.BoardGone:
                return True
        assert eventually(gone, 15)

        def back():
            try:
                board.set({8})
                return board.wait_for({8}, timeout=2.0) > 0
            except trellane.BoardGone:
                return False
        assert eventually(back, 30)


def busy_message(selector):
    try:
        trellane.open(selector).close()
    except trellane.BoardBusy as error:
        return str(error)
    return None


def holds_lock(pid, path):
    """Whether the process holds the flock on the device node (as /proc/locks shows it)."""
    node = os.stat(path)
    key = f"{os.major(node.st_dev):02x}:{os.minor(node.st_dev):02x}:{node.st_ino}"
    with open("/proc/locks") as locks:
        return any(fields[1] == "FLOCK" and fields[4] == str(pid) and fields[5] == key
                   for fields in (line.split() for line in locks) if len(fields) > 5)


# Each holder is waited for until it has the lock, so no open of ours races its own.
@pytest.mark.parametrize("holder", ["trellane-cli", "trellane"])
def test_held_by_another_program_is_busy(board_factory, holder):
    serial = "VB-HELD"
    board = board_factory(serial, "--no-echo")
    if holder == "trellane-cli":
        command = [CLI, "--timeout-ms", "60000", "--device", "serial:" + serial, "set", "4"]
    else:
        command = [WINDOW]  # the window takes the only board it finds
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=dict(TOOL_ENV, QT_QPA_PLATFORM="offscreen"))
    try:
        assert eventually(lambda: holds_lock(process.pid, board.info.path), 60), \
            f"{holder} did not take the board"
        with pytest.raises(trellane.BoardBusy) as busy:
            trellane.open("serial:" + serial)
        assert f"in use by {holder} (pid {process.pid})" in str(busy.value)
    finally:
        process.terminate()
        process.wait(10)
    assert eventually(lambda: busy_message("serial:" + serial) is None)


def run_examples(tmp_path, selector):
    junit = tmp_path / "junit.xml"
    # labgrid's plugin, installed beside, costs seconds to load under emulation.
    run = subprocess.run([sys.executable, "-m", "pytest", "-p", "trellane.pytest_plugin",
                          "-p", "no:cacheprovider", "-p", "no:labgrid", "--trellane-board", selector,
                          f"--junitxml={junit}", EXAMPLES], capture_output=True, text=True)
    return run, ElementTree.parse(junit).getroot() if junit.exists() else None


def test_example_suite_and_its_junit_properties(board_factory, tmp_path):
    board_factory("VB-EXAMPLE")
    run, junit = run_examples(tmp_path, "serial:VB-EXAMPLE")
    assert run.returncode == 0, run.stdout + run.stderr
    cases = junit.findall(".//testcase")
    assert len(cases) >= 2
    for case in cases:
        properties = {p.get("name"): p.get("value") for p in case.iter("property")}
        assert properties["trellane_board_serial"] == "VB-EXAMPLE"
        assert properties["trellane_board_path"].startswith("/dev/hidraw")
    verdicts = [p.get("value") for p in junit.iter("property")
                if p.get("name") == "trellane_selftest_result"]
    assert verdicts == ["pass"]
    # Every channel off and the lock let go after the suite.
    with trellane.open("serial:VB-EXAMPLE") as board:
        board.set(())
        board.wait_for((), timeout=5.0)


def test_plugin_missing_board_is_an_error(tmp_path):
    run, junit = run_examples(tmp_path, "serial:NO-SUCH-BOARD")
    assert run.returncode == 1, run.stdout
    assert "cannot open the Trellane board (serial:NO-SUCH-BOARD): BoardNotFound" in run.stdout
    assert junit.find(".//skipped") is None
