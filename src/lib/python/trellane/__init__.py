# SPDX-License-Identifier: MIT
"""The Trellane 256-channel USB HID interface board from Python.

    import trellane
    trellane.boards()                                  # the boards present
    with trellane.open("serial:SN0001") as board:      # trellane.open(): the only board
        board.set({1, 17})                             # these channels on, the rest off
        board.set_channel(5, True)
        latency = board.wait_for({1, 5, 17}, timeout=1.0)   # seconds
        result = board.selftest(sequence="short", note="WO-1234")
        result.passed, result.faults, result.json

A board is opened for writing: its lock keeps the window, trellaned and trellane-cli from
writing to it until it is closed. Every call may come from any thread; calls on one board wait
for each other. Failures raise trellane.Error's subclasses.

The package calls libtrellane.so.1 through ctypes; TRELLANE_LIBRARY names another copy.
"""
import ctypes
import json
import math
from dataclasses import dataclass, field
from typing import Any, Dict, FrozenSet, Iterable, List, Optional

from . import _native

__all__ = [
    "Board", "BoardInfo", "SelfTestResult", "boards", "devices", "open", "version", "CHANNELS",
    "Error", "BoardNotFound", "BoardBusy", "BoardGone", "Timeout", "InvalidArgument",
    "AccessDenied",
]

CHANNELS = 256


class Error(Exception):
    """Every failure of the board or the library."""


class BoardNotFound(Error):
    """No board, none matching the selector, several without one, or not a board."""


class BoardBusy(Error):
    """Another program (the window, trellaned, trellane-cli) holds the board; named in the
    message."""


class BoardGone(Error):
    """The board was unplugged."""


class Timeout(Error):
    """The acknowledgment did not come in time."""


class InvalidArgument(Error, ValueError):
    """A channel out of range, an unknown option, a bad value."""


class AccessDenied(Error, PermissionError):
    """The board's device node is not ours: the udev rule 70-trellane.rules is missing."""


_ERRORS = {
    _native.INVALID_ARGUMENT: InvalidArgument,
    _native.NOT_FOUND: BoardNotFound,
    _native.AMBIGUOUS: BoardNotFound,
    _native.ACCESS_DENIED: AccessDenied,
    _native.BUSY: BoardBusy,
    _native.GONE: BoardGone,
    _native.TIMEOUT: Timeout,
}


def _raise(status: int, message: str) -> None:
    if status != _native.OK:
        name = _native.lib.trellane_status_name(status).decode()
        raise _ERRORS.get(status, Error)(message or name)


def version() -> str:
    """The library's version."""
    return _native.lib.trellane_version().decode()


@dataclass(frozen=True)
class BoardInfo:
    """A board present: what trellane-cli list --json says of it."""
    path: str
    serial: str
    port: str
    product: str
    topic: str = ""  # its name in trellaned's topics
    vendor_id: str = ""
    product_id: str = ""
    version: str = ""

    @property
    def selector(self) -> str:
        """The most lasting selector: serial:S, else port:P, else the path."""
        if self.serial:
            return "serial:" + self.serial
        if self.port:
            return "port:" + self.port
        return self.path


def _info(entry: Dict[str, Any]) -> BoardInfo:
    return BoardInfo(path=entry.get("path", ""), serial=entry.get("serial", ""),
                     port=entry.get("port", ""), product=entry.get("product", ""),
                     topic=entry.get("topic", ""), vendor_id=entry.get("vendorId", ""),
                     product_id=entry.get("productId", ""), version=entry.get("version", ""))


def devices() -> List[Dict[str, Any]]:
    """Every HID device present, exactly as `trellane-cli list --json` gives it."""
    text = ctypes.c_void_p()
    status = _native.lib.trellane_list_json(ctypes.byref(text))
    _raise(status, _native.last_error())
    return json.loads(_native.take_text(text))


def boards() -> List[BoardInfo]:
    """The boards present."""
    return [_info(entry) for entry in devices() if entry.get("board")]


@dataclass(frozen=True)
class SelfTestResult:
    """A self-test's outcome. faults maps each channel that is not ok to its status:
    "stuck-low", "stuck-high", "coupled", "no-ack"; json is trellane-cli's JSON report."""
    passed: bool
    faults: Dict[int, str]
    json: Dict[str, Any] = field(repr=False)

    @property
    def coupled_with(self) -> Dict[int, List[int]]:
        """The channels each coupled channel follows."""
        return {c["channel"]: c["coupledWith"] for c in self.json.get("channels", [])
                if c.get("coupledWith")}

    @property
    def latency_ms(self) -> Optional[Dict[str, float]]:
        """The acknowledgments' latency over the test: min, median, p99 and max in ms."""
        return self.json.get("latencyMs")


def _image(channels: Iterable[int]) -> "_native.Image":
    image = _native.Image()
    for channel in channels:
        if isinstance(channel, bool) or not isinstance(channel, int):
            raise InvalidArgument(f"channel {channel!r} is not a whole number")
        if not 0 <= channel < CHANNELS:
            raise InvalidArgument(f"channel {channel} is not from 0 to {CHANNELS - 1}")
        image[channel // 8] |= 1 << (channel % 8)
    return image


def _channels(image: "_native.Image") -> FrozenSet[int]:
    return frozenset(n for n in range(CHANNELS) if image[n // 8] >> (n % 8) & 1)


def _milliseconds(timeout: float) -> int:
    if timeout < 0:
        raise InvalidArgument(f"timeout {timeout} is negative")
    # Rounded up, never shorter than asked; 0.3 s is 300 ms, not 301 from its binary fraction.
    return math.ceil(round(timeout * 1000, 6))


class Board:
    """One open board, its lock held until close(); a context manager."""

    def __init__(self, selector: str = ""):
        handle = _native.BoardPointer()
        status = _native.lib.trellane_open(selector.encode(), ctypes.byref(handle))
        _raise(status, _native.last_error())
        self._handle = handle
        self.selector = selector
        self.last_selftest: Optional[SelfTestResult] = None
        self._last_set: Optional[tuple] = None  # the channels of the last set() and its image
        text = ctypes.c_void_p()
        self._check(_native.lib.trellane_board_info(self._handle, ctypes.byref(text)))
        self.info = _info(json.loads(_native.take_text(text)))

    def _check(self, status: int) -> None:
        if status != _native.OK:
            _raise(status, _native.board_error(self._handle))

    def _live(self):
        if self._handle is None:
            raise Error("the board is closed")
        return self._handle

    def close(self) -> None:
        """Releases the board's lock; the board keeps its image."""
        if getattr(self, "_handle", None) is not None:
            _native.lib.trellane_close(self._handle)
            self._handle = None

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self):
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return f"<trellane.Board {self.info.path} serial={self.info.serial!r} {state}>"

    def set(self, channels: Iterable[int]) -> None:
        """These channels on, every other off: the whole image in one report."""
        image = _image(channels)
        self._check(_native.lib.trellane_set_image(self._live(), image))
        if isinstance(channels, (set, frozenset)):
            self._last_set = (frozenset(channels), image)

    def set_channel(self, channel: int, on: bool) -> None:
        """One channel on or off, the others as last set through this board."""
        _image([channel])
        self._last_set = None
        self._check(_native.lib.trellane_set_channel(self._live(), channel, 1 if on else 0))

    @property
    def acknowledged(self) -> FrozenSet[int]:
        """The channels the board last acknowledged on (empty before its first answer)."""
        image = _native.Image()
        self._check(_native.lib.trellane_acknowledged(self._live(), image, None))
        return _channels(image)

    def wait_for(self, channels: Iterable[int], timeout: float = 1.0) -> float:
        """Waits until an acknowledgment after the last set equals these channels (on; the
        rest off) and returns its latency in seconds, from just before the write to the
        report's arrival. Raises Timeout after timeout seconds, BoardGone if unplugged."""
        # Waiting for what was just set: its image is reused, so no processor time of ours
        # competes with the board's answer.
        last = self._last_set
        if last is not None and isinstance(channels, (set, frozenset)) and channels == last[0]:
            image = last[1]
        else:
            image = _image(channels)
        latency = ctypes.c_int64(0)
        self._check(_native.lib.trellane_wait_image(self._live(), image, _milliseconds(timeout),
                                                   ctypes.byref(latency)))
        return latency.value / 1e9

    def selftest(self, sequence: str = "full", note: str = "", *, timeout: float = 0.1,
                 repeat: int = 1, settle: Optional[float] = None, keep: bool = False,
                 store: Optional[str] = None, record: bool = True) -> SelfTestResult:
        """Runs the channel self-test as `trellane-cli selftest` does and records it in the
        results store with the note. timeout and settle (None: automatic) are per step, in
        seconds; store is a file or a postgresql:// address (default: the configuration's);
        record=False keeps it out of the store. Every channel is off afterwards unless keep.
        Unplugged during the test, BoardGone is raised with the report so far as .report."""
        options: Dict[str, Any] = {"sequence": sequence, "timeoutMs": _milliseconds(timeout),
                                   "repeat": repeat, "keep": keep, "note": note}
        if settle is not None:
            options["settleMs"] = _milliseconds(settle)
        if store is not None:
            options["store"] = store
        if not record:
            options["noStore"] = True
        text = ctypes.c_void_p()
        status = _native.lib.trellane_selftest(self._live(), json.dumps(options).encode(),
                                               ctypes.byref(text))
        report = _native.take_text(text)
        document = json.loads(report) if report else None
        if status != _native.OK:
            # Unplugged mid-test: the report of what ran is still there, on the exception.
            error = _ERRORS.get(status, Error)(_native.board_error(self._handle))
            error.report = document
            raise error
        self.last_selftest = SelfTestResult(
            passed=document.get("result") == "pass",
            faults={c["channel"]: c["status"] for c in document.get("channels", [])
                    if c.get("status") != "ok"},
            json=document)
        return self.last_selftest


def open(selector: str = "") -> Board:  # noqa: A001 - the package's own open, as documented
    """Opens a board and takes its lock: "" the only board present, a path, "serial:S" or
    "port:P". Raises BoardNotFound, BoardBusy (the holder named), AccessDenied."""
    return Board(selector)
