# SPDX-License-Identifier: MIT
"""What the MQTT end-to-end test and the service's latency bench share, in the virtual machine:
waiting, and a mosquitto broker of their own on 127.0.0.1."""
import os
import socket
import subprocess
import time


def wait_for(predicate, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def start_broker(work, port, name="mosquitto.conf", extra=""):
    """mosquitto on 127.0.0.1:port, anonymous, Nagle off (each state is one small packet),
    queues unbounded (with mosquitto's 1000 a client behind a burst has the rest dropped);
    extra: more lines of its configuration. Returns its process once it accepts connections,
    or None."""
    path = os.path.join(work, name)
    with open(path, "w") as config:
        config.write(f"user root\npersistence false\nlistener {port} 127.0.0.1\n"
                     "log_type error\nset_tcp_nodelay true\nmax_queued_messages 0\n" + extra)
        if "allow_anonymous" not in extra:
            config.write("allow_anonymous true\n")
    broker = subprocess.Popen(["mosquitto", "-c", path])
    if wait_for(lambda: accepts(port)):
        return broker
    broker.terminate()
    return None
