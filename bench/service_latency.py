#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""From publishing a channel's set to receiving its state through trellaned, against the board's
own echo round trip in the same run: run in the test machine by bench/service-latency-vm.sh.
Prints min/median/p99/max of both, in milliseconds."""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from mqtt_rig import start_broker, wait_for  # noqa: E402


def summary(samples):
    ordered = sorted(samples)
    pick = lambda q: ordered[min(len(ordered) - 1, int(q * len(ordered)))]
    return ordered[0], pick(0.5), pick(0.99), ordered[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--count", type=int, default=1000)
    args = parser.parse_args()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
    work = tempfile.mkdtemp()
    port = 1883
    broker = start_broker(work, port)
    board = subprocess.Popen([os.path.join(args.bin, "trellane-virtual-board"), "--serial", "B"])
    if not (broker and wait_for(lambda: os.path.exists("/dev/hidraw0"))):
        print("no broker or no board")
        return 1

    # The board's own echo, measured by the command line before the service holds the board.
    echo = json.loads(subprocess.run(
        [os.path.join(args.bin, "trellane-cli"), "latency", "--count", str(args.count), "--json"],
        capture_output=True, text=True, check=True).stdout)

    service = subprocess.Popen([os.path.join(args.bin, "trellaned"), "--config", "/dev/null",
                                "--host", "127.0.0.1", "--port", str(port)])
    arrived = threading.Event()
    state = {"topic": "trellane/B/channel/5/state", "wanted": None, "at": 0}

    def on_message(client, userdata, message):
        if message.topic == "trellane/B/availability" and message.payload == b"Online":
            state["online"] = True
        if message.topic == state["topic"] and message.payload == state["wanted"]:
            state["at"] = time.monotonic_ns()
            arrived.set()

    client = mqtt.Client(client_id="bench")
    # What labgrid's driver reads: the channel's state (and here the availability), not every
    # topic of the board, whose image/state messages would queue ahead of the state in this
    # client.
    client.on_connect = lambda c, u, f, rc: c.subscribe(
        [("trellane/B/availability", 1), ("trellane/B/channel/5/state", 1)])
    client.on_message = on_message
    client.connect("127.0.0.1", port)
    # As the service and the broker do: each small packet at once.
    client.socket().setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    client.loop_start()
    if not wait_for(lambda: state.get("online")):
        print("the board never came Online")
        return 1
    def round_trips(command_topic, answer_topic, payload_of):
        """From publishing each payload to receiving it back on answer_topic, in ms."""
        state["topic"] = answer_topic
        times = []
        for i in range(args.count):
            wanted = payload_of(i)
            state["wanted"] = wanted
            arrived.clear()
            start = time.monotonic_ns()
            client.publish(command_topic, wanted, qos=1)
            if not arrived.wait(5):
                print(f"nothing back on {answer_topic} for message {i}")
                return None
            times.append((state["at"] - start) / 1e6)
        return times

    samples = round_trips("trellane/B/channel/5/set", "trellane/B/channel/5/state",
                          lambda i: b"ON" if i % 2 == 0 else b"OFF")
    # The client's and the broker's own share: a message to a topic this client reads, the same
    # QoS, no service on the way.
    client.subscribe("bench/ping", 1)
    time.sleep(0.5)
    pings = samples and round_trips("bench/ping", "bench/ping", lambda i: str(i).encode())
    if not pings:
        return 1
    client.loop_stop()
    service.send_signal(signal.SIGTERM)
    service.wait(10)
    board.send_signal(signal.SIGTERM)
    board.wait(10)
    broker.terminate()

    low, median, p99, high = summary(samples)
    print(f"load: {open('/proc/loadavg').read().strip()}")
    print(f"echo round trip (trellane-cli latency, {echo['samples']}): min {echo['minMs']:.3f} "
          f"median {echo['medianMs']:.3f} p99 {echo['p99Ms']:.3f} max {echo['maxMs']:.3f} ms")
    print(f"set -> state through trellaned ({len(samples)}): min {low:.3f} median {median:.3f} "
          f"p99 {p99:.3f} max {high:.3f} ms")
    print(f"median over the echo: {median - echo['medianMs']:+.3f} ms (goal: at most +2 ms)")
    ping_low, ping_median, ping_p99, ping_high = summary(pings)
    print(f"this client's own round trip through the broker ({len(pings)}): min {ping_low:.3f} "
          f"median {ping_median:.3f} p99 {ping_p99:.3f} max {ping_high:.3f} ms")
    print(f"median over the echo and that round trip: "
          f"{median - echo['medianMs'] - ping_median:+.3f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
