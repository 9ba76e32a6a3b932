# SPDX-License-Identifier: MIT
"""An example test suite for a Trellane board: copy this folder and add your own tests.

    pytest --trellane-board serial:SN0001      # or port:P, a /dev/hidrawN path, or nothing
                                               # for the only board plugged in

Each test that takes the `trellane_board` fixture gets the board opened and locked for it;
every channel is switched off and the board released afterwards, even when the test fails.
With --junitxml, each test carries the board's identity and the verdict of its self-test as
properties.
"""
import pytest

# A lot or work-order number kept with each self-test in the results store.
WORK_ORDER = "EXAMPLE-0001"


@pytest.mark.parametrize("channels", [{0}, {1, 17}, set(range(0, 256, 2)), set(range(256))])
def test_channels_are_acknowledged(trellane_board, channels):
    trellane_board.set(channels)
    latency = trellane_board.wait_for(channels, timeout=1.0)
    assert latency < 1.0
    assert trellane_board.acknowledged == channels


def test_one_channel_at_a_time(trellane_board):
    for channel in (0, 100, 255):
        trellane_board.set_channel(channel, True)
        trellane_board.wait_for({channel}, timeout=1.0)
        trellane_board.set_channel(channel, False)
        trellane_board.wait_for(set(), timeout=1.0)


def test_short_self_test_passes(trellane_board):
    result = trellane_board.selftest(sequence="short", note=WORK_ORDER, timeout=1.0)
    assert result.passed, f"faulty channels: {result.faults}"
