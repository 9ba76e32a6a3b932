#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""libtrellane against the virtual board, in the virtual machine, in one boot: the C program
built from the installed header, the Qt program with its own application object, then the
Python package and its pytest plugin (test_python_on_board.py) under Debian's pytest. Each
check prints PASS or FAIL; the exit status is 1 when any failed."""
import argparse
import json
import os
import subprocess
import sys
import time

# The rig the test machine's other scripts share.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "e2e"))
from board_rig import check, failures  # noqa: E402


def tool_env(env):
    """Our instrumented programs carry their own sanitizer runtime: no preloaded one."""
    return {k: v for k, v in env.items() if k != "LD_PRELOAD"}


class Boards:
    def __init__(self, program, cli):
        self.program, self.cli, self.running = program, cli, []

    def serials(self):
        listed = subprocess.run([self.cli, "list", "--json"], capture_output=True, text=True,
                                env=tool_env(os.environ))
        try:
            return {d["serial"] for d in json.loads(listed.stdout) if d.get("board")}
        except ValueError:
            return set()

    def start(self, serial, *options):
        process = subprocess.Popen([self.program, "--serial", serial, *options],
                                   stdout=subprocess.DEVNULL, env=tool_env(os.environ))
        self.running.append(process)
        deadline = time.monotonic() + 30
        while serial not in self.serials():
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError(f"the virtual board {serial} did not appear")
            time.sleep(0.1)
        return process

    def stop_all(self):
        for process in self.running:
            if process.poll() is None:
                process.terminate()
                process.wait(10)
        self.running = []
        deadline = time.monotonic() + 30
        while self.serials() and time.monotonic() < deadline:
            time.sleep(0.1)


def run(command, env, what):
    sys.stdout.flush()
    result = subprocess.run(command, env=env)
    check(result.returncode == 0, what, f"exit {result.returncode}")


def c_program(args, boards):
    env = tool_env(os.environ)
    run([args.c_test, "notfound"], env, "C: no board")
    boards.start("VB-C")
    run([args.c_test, "main", "VB-C"], env, "C: main paths")
    boards.start("VB-C2")
    run([args.c_test, "ambiguous"], env, "C: several boards")
    boards.stop_all()
    boards.start("VB-T", "--stuck-low", "9")
    run([args.c_test, "timeout", "VB-T", "9"], env, "C: a stuck channel times out")
    boards.stop_all()
    board = boards.start("VB-G", "--no-echo")
    waiting = subprocess.Popen([args.c_test, "gone", "VB-G"], stdout=subprocess.PIPE, text=True,
                               env=env)
    first = waiting.stdout.readline()
    while first and first.strip() != "waiting":
        sys.stdout.write(first)
        first = waiting.stdout.readline()
    board.terminate()
    out, _ = waiting.communicate(timeout=60)
    sys.stdout.write(out)
    check(waiting.returncode == 0, "C: unplugged mid-wait", f"exit {waiting.returncode}")
    boards.stop_all()


def main():
    parser = argparse.ArgumentParser()
    for name in ("board", "cli", "window", "c-test", "qt-host", "library", "python-path",
                 "tests", "examples"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--preload", default="")
    args = parser.parse_args()
    os.environ.update({
        "TRELLANE_LIBRARY": args.library,
        "PYTHONPATH": args.python_path,
        "TRELLANE_VIRTUAL_BOARD": args.board,
        "TRELLANE_CLI": args.cli,
        "TRELLANE_WINDOW": args.window,
        "TRELLANE_EXAMPLES": args.examples,
        # Not the tester's own results: a scratch configuration and store.
        "XDG_CONFIG_HOME": "/tmp/lib-config",
        "XDG_DATA_HOME": "/tmp/lib-data",
    })
    boards = Boards(args.board, args.cli)
    try:
        c_program(args, boards)
        boards.start("VB-Q")
        run([args.qt_host, "serial:VB-Q"], tool_env(os.environ), "Qt program on the board")
    finally:
        boards.stop_all()

    env = dict(os.environ)
    if args.preload:
        # An instrumented library in an uninstrumented python3: its runtime loaded first.
        env["LD_PRELOAD"] = args.preload
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    run(["/usr/bin/python3", "-m", "pytest", "-v", "--durations=5", "-p", "no:cacheprovider",
         "-p", "no:labgrid",
         args.tests], env,
        "Python and pytest")
    print(f"{len(failures)} failed" if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
