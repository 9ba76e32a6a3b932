#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""trellaned against the virtual board, in the virtual machine, with clients nobody here wrote:
mosquitto as the broker, labgrid's own TasmotaPowerDriver and paho as clients. One boot runs
every case; each prints PASS or FAIL, and the exit status is 1 when any failed."""
import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import paho.mqtt.client as mqtt
from labgrid import Environment

from board_rig import Board, check, failures, image_hex
from mqtt_rig import start_broker, wait_for

SERIAL = "VB1"
BASE = f"trellane/{SERIAL}/"
STUCK = 9


class Watcher:
    """A paho client that keeps the last payload of every topic the service publishes."""

    def __init__(self, port, ca_file=None, user=None, password=None):
        self.last = {}
        self.errors = []
        self.client = mqtt.Client(client_id=f"watcher-{port}")
        if ca_file:
            self.client.tls_set(ca_certs=ca_file)
        if user:
            self.client.username_pw_set(user, password)
        # What the service publishes, not the commands: a burst of them would queue up here.
        self.client.on_connect = lambda c, u, f, rc: c.subscribe(
            [(f"trellane/+/{what}", 1) for what in
             ("availability", "channel/+/state", "image/state", "error")] +
            [("trellane/service/#", 1)])
        self.client.on_message = self._message
        self.client.connect("127.0.0.1", port)
        self.client.loop_start()

    def _message(self, client, userdata, message):
        self.last[message.topic] = message.payload
        if message.topic == BASE + "error":
            self.errors.append(json.loads(message.payload))

    def stop(self):
        self.client.loop_stop()
        self.client.disconnect()

    def get(self, topic):
        return self.last.get(topic)


def run(*command, cwd=None):
    return subprocess.run(command, cwd=cwd, capture_output=True).returncode == 0


def make_tls_files(work):
    """A CA and a server certificate for 127.0.0.1 signed by it, another CA nobody trusts, and a
    password file; EC keys, quick to make under emulation."""
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    made = all(run("openssl", "req", "-x509", *key, "-days", "2", "-subj", f"/CN={ca}",
                   "-keyout", f"{ca}.key", "-out", f"{ca}.crt", cwd=work)
               for ca in ("ca", "other"))
    with open(os.path.join(work, "ext.cnf"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1\n")
    made = made and run("openssl", "req", *key, "-subj", "/CN=127.0.0.1", "-keyout",
                        "server.key", "-out", "server.csr", cwd=work)
    made = made and run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey",
                        "ca.key", "-CAcreateserial", "-days", "2", "-extfile", "ext.cnf", "-out",
                        "server.crt", cwd=work)
    made = made and run("mosquitto_passwd", "-b", "-c", os.path.join(work, "passwd"), "station",
                        "s3cret")
    with open(os.path.join(work, "password"), "w") as password:
        password.write("s3cret\n")
    return made


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--board", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()

    # The guest's loopback, for the broker.
    subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
    work = tempfile.mkdtemp()
    # labgrid's MQTT client reaches its broker on the standard port.
    port = 1883
    # A burst larger than mosquitto's default queue (1000 messages per client) is cut by the
    # broker while a slow subscriber catches up.
    broker = start_broker(work, port, extra="max_queued_messages 20000\n")
    check(broker is not None, "the broker listens")
    board = Board(args.board, SERIAL, f"--stuck-low={STUCK}")
    check(wait_for(lambda: board.seen("plugged")), "the virtual board is plugged in")
    watcher = Watcher(port)

    # Under AddressSanitizer freed memory waits in a quarantine of up to 256 MiB, which would
    # read as growth; a small one keeps the memory check about the service's own keeping.
    service_env = dict(os.environ)
    if "ASAN_OPTIONS" in service_env:
        service_env["ASAN_OPTIONS"] += ":quarantine_size_mb=1:thread_local_quarantine_size_kb=64"
    service_args = [args.service, "--config", "/dev/null", "--host", "127.0.0.1", "--port",
                    str(port), "--reconnect-min-ms", "100"]
    service = subprocess.Popen(service_args, env=service_env)
    check(wait_for(lambda: watcher.get(BASE + "availability") == b"Online"),
          "the board is announced Online")
    check(all(watcher.get(f"{BASE}channel/{n}/state") == b"OFF" for n in range(256)),
          "every channel's state is published before Online")
    check(board.outs() == [image_hex([])], f"the board got the all-off image, once: {board.outs()}")

    # labgrid's own driver, from an environment file as a lab writes it.
    with open(os.path.join(work, "env.yaml"), "w") as env:
        env.write("targets:\n  main:\n    resources:\n")
        for name, channel in (("good", 5), ("stuck", STUCK)):
            env.write(f"      - TasmotaPowerPort:\n          name: {name}\n"
                      f"          host: 127.0.0.1\n"
                      f"          power_topic: {BASE}channel/{channel}/set\n"
                      f"          status_topic: {BASE}channel/{channel}/state\n"
                      f"          avail_topic: {BASE}availability\n")
        env.write("    drivers:\n")
        for name in ("good", "stuck"):
            env.write(f"      - TasmotaPowerDriver:\n          name: {name}\n"
                      f"          bindings:\n            power: {name}\n")
    target = Environment(os.path.join(work, "env.yaml")).get_target("main")
    good = target.get_driver("TasmotaPowerDriver", name="good")
    stuck = target.get_driver("TasmotaPowerDriver", name="stuck")
    target.activate(good)
    check(good.get() is False, "labgrid reads channel 5 off")
    good.on()
    check(good.get() is True, "labgrid switches channel 5 on and reads it back")
    good.off()
    check(good.get() is False, "labgrid switches channel 5 off and reads it back")
    check(board.outs() == [image_hex([]), image_hex([5]), image_hex([])],
          "the board got exactly those images")

    target.activate(stuck)
    try:
        stuck.on()
        refused = False
    except Exception as error:  # labgrid's own failure, whatever its class
        print(f"labgrid: {type(error).__name__}: {error}")
        refused = True
    check(refused, "labgrid's on() fails on a stuck-low channel")
    check(watcher.get(f"{BASE}channel/{STUCK}/state") == b"OFF", "the stuck channel stays OFF")

    # trellane-cli finds the board held by the service, and writes nothing.
    writes = len(board.outs())
    cli = subprocess.run([args.cli, "--device", "serial:" + SERIAL, "set", "1"],
                         capture_output=True, text=True)
    check(cli.returncode == 3 and "trellaned (pid" in cli.stderr,
          f"trellane-cli set is refused with the holder named: {cli.returncode} {cli.stderr!r}")
    check(len(board.outs()) == writes, "the board got nothing from trellane-cli")

    # Malformed and hostile messages: each is refused on the error topic, and the board gets
    # nothing. (A topic with control characters or wildcards never reaches the service: the
    # broker drops a client that publishes one.)
    writes = len(board.outs())
    errors = len(watcher.errors)
    hostile = mqtt.Client(client_id="hostile")
    hostile.connect("127.0.0.1", port)
    hostile.loop_start()
    cases = [(f"{BASE}channel/5/set", b"\xff\xfeON", "not UTF-8"),
             (f"{BASE}image/set", b"{" + b" " * (1 << 20) + b"}", "1 MB"),
             (f"{BASE}image/set", b'{"on": "3"}', "JSON of the wrong type"),
             (f"{BASE}image/set", b'{"on": [256]}', "channel 256 in an image"),
             (f"{BASE}channel/256/set", b"ON", "channel 256"),
             (f"{BASE}channel/-1/set", b"ON", "channel -1"),
             (f"{BASE}selftest/run", b'{"timeoutMs": "soon"}', "self-test options of the wrong type")]
    for topic, payload, _ in cases:
        hostile.publish(topic, payload, qos=1)
    check(wait_for(lambda: len(watcher.errors) >= errors + len(cases)),
          f"each hostile message gets an error message ({len(watcher.errors) - errors} of {len(cases)})")
    for (_, _, what), error in zip(cases, watcher.errors[errors:]):
        named = str(error.get("topic", ""))
        check(named.startswith(BASE) and error.get("reason")
              and not any(ord(c) < 0x20 for c in named),
              f"{what}: refused, the topic named as plain text ({error.get('reason')})")
        check(len(json.dumps(error)) < 4096, f"{what}: the error message is bounded")
    check(len(board.outs()) == writes, "the hostile messages wrote nothing to the board")
    hostile.loop_stop()

    # 10,000 sets in a burst: the board ends with the last image; memory stays bounded.
    rss_before = vm_rss_kib(service.pid)
    publisher = mqtt.Client(client_id="burst")
    publisher.connect("127.0.0.1", port)
    publisher.loop_start()
    expected = set()
    for i in range(10000):
        channel = (i * 37) % 256
        on = (i // 256) % 2 == 0 and channel != STUCK
        (expected.add if on else expected.discard)(channel)
        publisher.publish(f"{BASE}channel/{channel}/set", "ON" if on else "OFF", qos=1)
    check(wait_for(lambda: board.outs()[-1] == image_hex(expected), 120),
          f"after 10,000 sets the board holds the last image ({len(board.outs())} writes)")
    check(wait_for(lambda: json.loads(watcher.get(BASE + "image/state") or b"{}")
                   .get("acknowledged") == image_hex(expected), 120),
          "the image/state topic ends with the board's last image")
    rss_after = vm_rss_kib(service.pid)
    print(f"trellaned VmRSS: {rss_before} KiB before the burst, {rss_after} KiB after")
    check(rss_after < rss_before + 16 * 1024, "the service's memory stays bounded")
    publisher.loop_stop()

    # Killed, the service is announced Offline by the broker, through its will.
    service.send_signal(signal.SIGKILL)
    service.wait(10)
    check(wait_for(lambda: watcher.get(BASE + "availability") == b"Offline"),
          "SIGKILL of the service: Offline through the broker")

    service = subprocess.Popen(service_args, env=service_env)
    check(wait_for(lambda: watcher.get(BASE + "availability") == b"Online"),
          "the service started again: Online")
    board.unplug()
    check(wait_for(lambda: watcher.get(BASE + "availability") == b"Offline"),
          "unplugged: Offline")
    watcher.last.pop(f"{BASE}channel/200/state", None)
    board.plug_back()
    check(wait_for(lambda: watcher.get(BASE + "availability") == b"Online"),
          "plugged back: Online")
    check(watcher.get(f"{BASE}channel/200/state") == b"OFF", "plugged back: the states again")

    service.send_signal(signal.SIGTERM)
    check(service.wait(10) == 0, "SIGTERM stops the service cleanly")
    check(wait_for(lambda: watcher.get(BASE + "availability") == b"Offline"),
          "stopped: Offline")

    # A broker with TLS and a password: the service connects with the CA and the credentials it
    # is given, and refuses a certificate it was not told to trust.
    if check(make_tls_files(work), "TLS certificates and a password file made"):
        tls_port = 8883
        tls_broker = start_broker(
            work, tls_port, "tls.conf",
            f"allow_anonymous false\npassword_file {work}/passwd\ncafile {work}/ca.crt\n"
            f"certfile {work}/server.crt\nkeyfile {work}/server.key\n")
        check(tls_broker is not None, "the TLS broker listens")
        tls_watcher = Watcher(tls_port, os.path.join(work, "ca.crt"), "station", "s3cret")
        tls_args = [args.service, "--config", "/dev/null", "--host", "127.0.0.1", "--port",
                    str(tls_port), "--username", "station", "--password-file",
                    os.path.join(work, "password"), "--reconnect-min-ms", "100"]
        untrusting = subprocess.Popen(tls_args + ["--ca-file", os.path.join(work, "other.crt")],
                                      env=service_env, stderr=subprocess.PIPE, text=True)
        time.sleep(3)
        check(tls_watcher.get(BASE + "availability") is None,
              "a service that does not trust the broker's certificate does not connect")
        untrusting.send_signal(signal.SIGTERM)
        untrusting.wait(10)
        trusting = subprocess.Popen(tls_args + ["--ca-file", os.path.join(work, "ca.crt")],
                                    env=service_env)
        check(wait_for(lambda: tls_watcher.get(BASE + "availability") == b"Online"),
              "with the broker's CA and the password: Online over TLS")
        tls_watcher.client.publish(f"{BASE}channel/7/set", "ON", qos=1)
        check(wait_for(lambda: tls_watcher.get(f"{BASE}channel/7/state") == b"ON"),
              "a command over TLS reaches the board and its state comes back")
        trusting.send_signal(signal.SIGTERM)
        check(trusting.wait(10) == 0, "the TLS service stops cleanly")
        tls_watcher.stop()
        tls_broker.terminate()
        tls_broker.wait(10)

    board.stop()
    broker.terminate()
    broker.wait(10)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
