# SPDX-License-Identifier: MIT
"""pytest plugin: --trellane-board SELECTOR and the trellane_board fixture.

Each test that asks for trellane_board gets the board opened (its lock taken) for that test;
afterwards every channel is switched off and the lock released, however the test ended. The
board's identity, and the verdict of a self-test the test ran, go into the JUnit XML as the
test's properties. A board that is missing or held by another program is an error with the
reason, never a skip.
"""
import pytest

import trellane


def pytest_addoption(parser):
    group = parser.getgroup("trellane", "Trellane board")
    group.addoption("--trellane-board", action="store", default=None, metavar="SELECTOR",
                    help='the board the tests drive: "" for the only board present (the '
                         'default), a device path, serial:S or port:P')
    parser.addini("trellane_board", "the default for --trellane-board", default="")


def pytest_configure(config):
    config.addinivalue_line("markers", "trellane: the test drives a Trellane board")


@pytest.fixture
def trellane_selector(request) -> str:
    """The selector given by --trellane-board (or the ini file's trellane_board)."""
    selector = request.config.getoption("--trellane-board")
    if selector is None:
        selector = request.config.getini("trellane_board")
    return selector


@pytest.fixture
def trellane_board(request, trellane_selector, record_property):
    """The board, opened for this test; all channels off and released after it."""
    try:
        board = trellane.open(trellane_selector)
    except trellane.Error as error:
        shown = trellane_selector or "the only board"
        pytest.fail(f"cannot open the Trellane board ({shown}): {type(error).__name__}: {error}",
                    pytrace=False)
    info = board.info
    record_property("trellane_board_path", info.path)
    record_property("trellane_board_serial", info.serial)
    record_property("trellane_board_port", info.port)
    record_property("trellane_board_product", info.product)
    try:
        yield board
    finally:
        try:
            result = board.last_selftest
            if result is not None:
                record_property("trellane_selftest_result", "pass" if result.passed else "fail")
                record_property("trellane_selftest_faults", " ".join(
                    f"{channel}:{status}" for channel, status in sorted(result.faults.items())))
                if result.json.get("runId"):
                    record_property("trellane_selftest_run_id", result.json["runId"])
            board.set(())
        except trellane.BoardGone:
            pass  # unplugged: nothing to switch off
        finally:
            board.close()
