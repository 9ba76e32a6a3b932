# SPDX-License-Identifier: MIT
"""What the scripts run in the test machine share: their PASS and FAIL lines, and the virtual
board run with --print, whose lines a thread collects."""
import signal
import subprocess
import threading
import time

# Every check that failed, for the script's exit status.
failures = []


def check(condition, what, detail=""):
    print(("PASS: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)
        if detail:
            print("    " + detail.replace("\n", "\n    "), flush=True)
    return condition


def image_hex(channels):
    """The 64-byte image with these channels on, as the board prints what it receives."""
    data = bytearray(64)
    for n in channels:
        data[n // 8] |= 1 << (n % 8)
    return data.hex()


class Board:
    """The virtual board with --print."""

    def __init__(self, program, serial, *arguments):
        self.process = subprocess.Popen([program, "--print", "--serial", serial, *arguments],
                                        stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.strip())

    def outs(self):
        """The images the board received, in hex, oldest first."""
        with self.lock:
            return [line[4:].replace(" ", "") for line in self.lines if line.startswith("out ")]

    def seen(self, text):
        with self.lock:
            return text in self.lines

    def wait_for(self, text, seconds):
        deadline = time.monotonic() + seconds
        while not self.seen(text):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def wait_for_outs(self, condition, seconds, writer=None):
        """Until condition(outs()) holds; False when the time runs out or the writer, a
        process, ends first."""
        deadline = time.monotonic() + seconds
        while not condition(self.outs()):
            if time.monotonic() > deadline or (writer is not None and writer.poll() is not None):
                return False
            time.sleep(0.1)
        return True

    # SIGUSR1 unplugs the board when plugged, and plugs it back when not.
    def unplug(self):
        self.process.send_signal(signal.SIGUSR1)

    def plug_back(self):
        self.process.send_signal(signal.SIGUSR1)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
