#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's start-up in the test machine, the Linux build against the Windows build under
Wine: the time from starting the program until its state label turns lime on the guest's Xvfb,
that is until the window is drawn with the board bound. The board is plugged throughout.
Part of windows-latency-vm.sh; environment as windows-latency-guest.sh's, the Wine prefix
already in place, plus PLUGINS (the Windows Qt's plugin folder)."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests",
                                "windows"))
from wine_on_board import LIME, Screen  # noqa: E402

TURNS = 3


def bound_after(command, env, screen):
    """Seconds until the lime label shows, or None; the window is closed afterwards."""
    started = time.monotonic()
    window = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # The screen is read a few times a second: the figure is that coarse.
        if screen.wait_for(LIME, 120, interval=0.05) is None:
            return None
        return time.monotonic() - started
    finally:
        window.kill()
        window.wait(30)
        # The next turn must not find this window's lime.
        deadline = time.monotonic() + 30
        while screen.find(LIME) and time.monotonic() < deadline:
            time.sleep(0.1)


def shown(seconds):
    return "never lime within 120 s" if seconds is None else f"{seconds:.2f} s"


def main():
    screen = Screen()
    try:
        native = dict(os.environ, DISPLAY=screen.display, QT_QPA_PLATFORM="xcb")
        wine = dict(os.environ, DISPLAY=screen.display, WINEQT_QPA_PLATFORM="windows",
                    WINEQT_PLUGIN_PATH="Z:" + os.environ["PLUGINS"].replace("/", "\\"))
        for turn in range(1, TURNS + 1):
            linux = bound_after([os.path.join(os.environ["LINUX_BIN"], "trellane")], native,
                                screen)
            windows = bound_after(["wine", os.path.join(os.environ["WINDOWS_BIN"],
                                                        "trellane.exe")], wine, screen)
            print(f"window bound, turn {turn}: linux {shown(linux)}, wine {shown(windows)}",
                  flush=True)
    finally:
        screen.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
