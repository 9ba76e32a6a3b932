#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""trellaned over a long run, in the test machine (bench/service-soak-vm.sh): two virtual boards,
mosquitto, and a client that every few seconds does one thing of a mix (channel commands, image
sets, self-tests, hostile messages, the broker restarted, a board unplugged and plugged back).
After each, every state the broker retains must equal what the board acknowledges. Each minute,
the service's RSS, file descriptors and threads. Stops by itself after --duration seconds or
--actions actions; prints the table and exits 1 when a check failed or the service died."""
import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from mqtt_rig import start_broker, wait_for  # noqa: E402

PORT = 1883
SERIALS = ("SA", "SB")
BROKER_EXTRA = "max_queued_messages 20000\n"


class Board:
    """A virtual board with --print: its last written image is what it acknowledges."""

    def __init__(self, program, serial):
        self.serial = serial
        self.process = subprocess.Popen([program, "--print", "--serial", serial],
                                        stdout=subprocess.PIPE, text=True)
        self.lock = threading.Lock()
        self.outs = 0
        self.last = None
        self.plugged = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            line = line.strip()
            with self.lock:
                if line.startswith("out "):
                    self.outs += 1
                    self.last = line[4:].replace(" ", "")
                elif line == "plugged":
                    self.plugged = True
                elif line == "unplugged":
                    self.plugged = False

    def acknowledged(self):
        with self.lock:
            return self.last

    def writes(self):
        with self.lock:
            return self.outs

    def toggle_plug(self):
        self.process.send_signal(signal.SIGUSR1)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)


class Watcher:
    """Keeps the last payload of the service's topics, the error messages and the self-test
    results; reconnects by itself when the broker comes back."""

    def __init__(self):
        self.lock = threading.Lock()
        self.last = {}
        self.errors = 0
        self.results = {}
        self.client = mqtt.Client(client_id="soak-watcher")
        self.client.reconnect_delay_set(0.1, 1)
        self.client.on_connect = lambda c, u, f, rc: c.subscribe(
            [(f"trellane/+/{what}", 1) for what in
             ("availability", "image/state", "error", "selftest/result")])
        self.client.on_message = self._message
        self.client.connect("127.0.0.1", PORT)
        self.client.loop_start()

    def _message(self, client, userdata, message):
        with self.lock:
            self.last[message.topic] = message.payload
            if message.topic.endswith("/error"):
                self.errors += 1
            if message.topic.endswith("/selftest/result") and not message.retain:
                board = message.topic.split("/")[1]
                self.results[board] = self.results.get(board, 0) + 1

    def get(self, topic):
        with self.lock:
            return self.last.get(topic)

    def error_count(self):
        with self.lock:
            return self.errors

    def result_count(self, serial):
        with self.lock:
            return self.results.get(serial, 0)


def retained():
    """What the broker retains of the boards' states, read by a new client."""
    got = {}
    done = threading.Event()
    wanted = len(SERIALS) * (256 + 2)
    client = mqtt.Client(client_id="soak-reader")

    def on_message(c, u, message):
        if message.retain:
            got[message.topic] = message.payload
            if len(got) >= wanted:
                done.set()

    client.on_connect = lambda c, u, f, rc: c.subscribe(
        [("trellane/+/channel/+/state", 1), ("trellane/+/image/state", 1),
         ("trellane/+/availability", 1)])
    client.on_message = on_message
    try:
        client.connect("127.0.0.1", PORT)
    except OSError:
        return {}
    client.loop_start()
    done.wait(10)
    client.loop_stop()
    client.disconnect()
    return got


def image_hex(on):
    data = bytearray(64)
    for n in on:
        data[n // 8] |= 1 << (n % 8)
    return data.hex()


def bits(hex_text):
    data = bytes.fromhex(hex_text)
    return {n for n in range(256) if data[n // 8] >> (n % 8) & 1}


def process_figures(pid):
    rss = threads = 0
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, len(os.listdir(f"/proc/{pid}/fd")), threads


class Soak:
    def __init__(self, args):
        self.args = args
        self.random = random.Random(args.seed)
        self.work = tempfile.mkdtemp()
        self.failures = []
        self.commands = 0
        self.faults = 0
        self.checked = 0
        self.expected = {serial: set() for serial in SERIALS}
        self.rows = []

    def fail(self, what):
        print(f"FAIL at {time.monotonic() - self.start:.0f} s: {what}", flush=True)
        self.failures.append(what)

    def publish(self, serial, suffix, payload):
        info = self.client.publish(f"trellane/{serial}/{suffix}", payload, qos=1)
        info.wait_for_publish(10)
        self.commands += 1

    def states_match(self):
        """Every retained state of each board equals what the board acknowledges, which equals
        what was commanded; the board is Online. Returns how many states were compared."""
        for serial, board in self.boards.items():
            if board.acknowledged() != image_hex(self.expected[serial]):
                return 0
        got = retained()
        count = 0
        for serial, board in self.boards.items():
            base = f"trellane/{serial}/"
            acknowledged = board.acknowledged()
            on = bits(acknowledged)
            if got.get(base + "availability") != b"Online":
                return 0
            for n in range(256):
                if got.get(f"{base}channel/{n}/state") != (b"ON" if n in on else b"OFF"):
                    return 0
            image = json.loads(got.get(base + "image/state") or b"{}")
            if image.get("acknowledged") != acknowledged or image.get("commanded") != acknowledged:
                return 0
            count += 257
        return count

    def check(self, what):
        found = [0]

        def matches():
            found[0] = self.states_match()
            return found[0] > 0

        if wait_for(matches, 30):
            self.checked += found[0]
        else:
            self.fail(f"after {what}: the retained states are not what the boards acknowledge "
                      f"({ {s: b.acknowledged() for s, b in self.boards.items()} })")
            # Carry on from what the boards hold.
            for serial, board in self.boards.items():
                if board.acknowledged():
                    self.expected[serial] = bits(board.acknowledged())

    # The actions, each followed by the check.
    def channel_commands(self, serial):
        for _ in range(20):
            channel = self.random.randrange(256)
            word = self.random.choice(["ON", "OFF", "TOGGLE", "on", "Toggle"])
            if word.upper() == "ON" or (word.upper() == "TOGGLE"
                                        and channel not in self.expected[serial]):
                self.expected[serial].add(channel)
            else:
                self.expected[serial].discard(channel)
            self.publish(serial, f"channel/{channel}/set", word)

    def image_set(self, serial):
        on = set(self.random.sample(range(256), self.random.randrange(0, 64)))
        if self.random.random() < 0.5:
            self.publish(serial, "image/set", json.dumps({"hex": image_hex(on)}))
        else:
            self.publish(serial, "image/set", json.dumps({"on": sorted(on)}))
        self.expected[serial] = on

    def self_test(self, serial):
        before = self.watcher.result_count(serial)
        self.publish(serial, "selftest/run", json.dumps({"sequence": "short", "timeoutMs": 500}))
        if not wait_for(lambda: self.watcher.result_count(serial) > before, 120):
            self.fail(f"{serial}: no self-test result")
            return
        result = json.loads(self.watcher.get(f"trellane/{serial}/selftest/result") or b"{}")
        if result.get("result") != "pass":
            self.fail(f"{serial}: the self-test of a good board says {result.get('result')}")

    def hostile(self, serial):
        base = f"trellane/{serial}/"
        junk = bytes(self.random.randrange(256) for _ in range(self.random.randrange(1, 300)))
        cases = [(base + "channel/5/set", b"\xff\xfeON"),
                 (base + "image/set", b"{" + b" " * 5000 + b"}"),
                 (base + "image/set", b'{"on": "3"}'),
                 (base + "image/set", b'{"on": [256]}'),
                 (base + "image/set", junk),
                 (base + "channel/256/set", b"ON"),
                 (base + "channel/007x/set", b"ON"),
                 (base + "selftest/run", b'{"timeoutMs": "soon"}')]
        writes = {s: b.writes() for s, b in self.boards.items()}
        errors = self.watcher.error_count()
        for topic, payload in cases:
            self.client.publish(topic, payload, qos=1).wait_for_publish(10)
            self.commands += 1
            self.faults += 1
        if not wait_for(lambda: self.watcher.error_count() >= errors + len(cases), 30):
            self.fail(f"{serial}: {self.watcher.error_count() - errors} error messages for "
                      f"{len(cases)} hostile messages")
        if {s: b.writes() for s, b in self.boards.items()} != writes:
            self.fail(f"{serial}: a hostile message reached a board")

    def restart_broker(self, _serial):
        self.broker.terminate()
        self.broker.wait(10)
        self.faults += 1
        time.sleep(self.random.uniform(0.2, 2.0))
        self.broker = start_broker(self.work, PORT, extra=BROKER_EXTRA)
        if self.broker is None:
            self.fail("the broker did not start again")
            raise SystemExit(1)
        if not wait_for(lambda: self.client.is_connected() and self.watcher.client.is_connected(),
                        30):
            self.fail("the soak's clients did not reconnect")

    def replug(self, serial):
        board = self.boards[serial]
        board.toggle_plug()
        if not wait_for(lambda: self.watcher.get(f"trellane/{serial}/availability") == b"Offline",
                        30):
            self.fail(f"{serial}: not Offline once unplugged")
        time.sleep(self.random.uniform(0.2, 2.0))
        board.toggle_plug()
        self.faults += 1
        # A board plugged back is learned again with the all-off image.
        self.expected[serial] = set()
        if not wait_for(lambda: self.watcher.get(f"trellane/{serial}/availability") == b"Online",
                        30):
            self.fail(f"{serial}: not Online once plugged back")

    def sample(self, minute):
        rss, fds, threads = process_figures(self.service.pid)
        row = (minute, rss, fds, threads, self.commands, self.faults, self.checked)
        self.rows.append(row)
        print("minute %d: RSS %d KiB, %d fds, %d threads, %d commands, %d faults, "
              "%d states checked" % row, flush=True)

    def run(self):
        args = self.args
        subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
        self.broker = start_broker(self.work, PORT, extra=BROKER_EXTRA)
        self.boards = {serial: Board(os.path.join(args.bin, "trellane-virtual-board"), serial)
                       for serial in SERIALS}
        if not (self.broker and wait_for(lambda: all(b.plugged for b in self.boards.values()))):
            print("no broker or no boards")
            return 1
        self.watcher = Watcher()
        self.service = subprocess.Popen(
            [os.path.join(args.bin, "trellaned"), "--config", "/dev/null", "--host", "127.0.0.1",
             "--port", str(PORT), "--reconnect-min-ms", "100", "--reconnect-max-ms", "1000"])
        self.client = mqtt.Client(client_id="soak-driver")
        self.client.reconnect_delay_set(0.1, 1)
        self.client.connect("127.0.0.1", PORT)
        self.client.loop_start()
        self.start = time.monotonic()
        if not wait_for(lambda: all(self.watcher.get(f"trellane/{s}/availability") == b"Online"
                                    for s in SERIALS), 60):
            print("the boards never came Online")
            return 1
        self.check("start")
        self.sample(0)

        actions = [(self.channel_commands, 30), (self.image_set, 20), (self.self_test, 8),
                   (self.hostile, 12), (self.restart_broker, 5), (self.replug, 8)]
        done = 0
        counts = {}
        next_minute = 1
        while done < args.actions and time.monotonic() - self.start < args.duration:
            action = self.random.choices([a for a, _ in actions], [w for _, w in actions])[0]
            serial = self.random.choice(SERIALS)
            action(serial)
            counts[action.__name__] = counts.get(action.__name__, 0) + 1
            self.check(f"{action.__name__} on {serial}")
            done += 1
            if self.service.poll() is not None:
                self.fail(f"the service ended with status {self.service.returncode}")
                break
            while time.monotonic() - self.start >= next_minute * 60:
                self.sample(next_minute)
                next_minute += 1
            time.sleep(self.random.uniform(0.5, args.interval))
        elapsed = time.monotonic() - self.start
        alive = self.service.poll() is None
        if alive:
            # The end, unless a minute's row has just been taken.
            if elapsed - (next_minute - 1) * 60 > 5:
                self.sample(round(elapsed / 60, 1))
            self.service.send_signal(signal.SIGTERM)
            if self.service.wait(20) != 0:
                self.fail(f"SIGTERM: the service ended with status {self.service.returncode}")
        self.client.loop_stop()
        self.watcher.client.loop_stop()
        for board in self.boards.values():
            board.stop()
        self.broker.terminate()
        self.broker.wait(10)

        print(f"load: {open('/proc/loadavg').read().strip()}")
        print(f"{done} actions in {elapsed:.0f} s, {len(self.failures)} failed checks: " +
              ", ".join(f"{name} {count}" for name, count in sorted(counts.items())))
        print("| minute | RSS (KiB) | fds | threads | commands | faults injected | states checked |")
        print("|---|---|---|---|---|---|---|")
        for row in self.rows:
            print("| %s | %d | %d | %d | %d | %d | %d |" % row)
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--duration", type=float, default=1800, help="seconds (1800)")
    parser.add_argument("--actions", type=int, default=100000, help="at most this many (100000)")
    parser.add_argument("--interval", type=float, default=3.0,
                        help="longest pause between two actions, seconds (3)")
    parser.add_argument("--seed", type=int, default=32)
    return Soak(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
