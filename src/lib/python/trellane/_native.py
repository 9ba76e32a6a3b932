# SPDX-License-Identifier: MIT
"""libtrellane through ctypes: the library found by TRELLANE_LIBRARY, else where the
platform keeps it (_locate), and its functions declared once."""
import ctypes
import ctypes.util
import os
import sys

from . import _locate

IMAGE_BYTES = 32

OK = 0
INVALID_ARGUMENT = 1
NOT_FOUND = 2
AMBIGUOUS = 3
ACCESS_DENIED = 4
BUSY = 5
GONE = 6
TIMEOUT = 7
IO = 8
NO_MEMORY = 9


class _Board(ctypes.Structure):
    """The opaque handle."""


BoardPointer = ctypes.POINTER(_Board)
Image = ctypes.c_uint8 * IMAGE_BYTES


def _load() -> ctypes.CDLL:
    windows = sys.platform == "win32"
    tried = _locate.candidates(sys.platform, os.environ,
                               os.path.dirname(os.path.abspath(__file__)),
                               _locate.registered_install_location() if windows else None)
    errors = []
    for path in tried:
        try:
            # On Windows a full path also lets the loader find the DLLs beside it.
            return ctypes.CDLL(path)
        except OSError as error:
            errors.append(f"{path}: {error}")
    found = None if os.environ.get("TRELLANE_LIBRARY") or windows else \
        ctypes.util.find_library("trellane")
    if found:
        return ctypes.CDLL(found)
    advice = ("Install Trellane for Windows" if windows else "Install the libtrellane1 package")
    raise ImportError(f"cannot load libtrellane ({'; '.join(errors)}). {advice}, or set "
                      "TRELLANE_LIBRARY to the library's path.")


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    status = ctypes.c_int
    text_out = ctypes.POINTER(ctypes.c_void_p)
    signatures = {
        "trellane_version": (ctypes.c_char_p, []),
        "trellane_status_name": (ctypes.c_char_p, [status]),
        "trellane_last_error": (ctypes.c_char_p, []),
        "trellane_board_error": (status, [BoardPointer, ctypes.c_char_p, ctypes.c_size_t,
                                          ctypes.POINTER(ctypes.c_size_t)]),
        "trellane_list_json": (status, [text_out]),
        "trellane_open": (status, [ctypes.c_char_p, ctypes.POINTER(BoardPointer)]),
        "trellane_close": (status, [BoardPointer]),
        "trellane_board_info": (status, [BoardPointer, text_out]),
        "trellane_set_image": (status, [BoardPointer, Image]),
        "trellane_set_channel": (status, [BoardPointer, ctypes.c_int, ctypes.c_int]),
        "trellane_acknowledged": (status, [BoardPointer, Image, ctypes.POINTER(ctypes.c_int)]),
        "trellane_wait_image": (status, [BoardPointer, Image, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_int64)]),
        "trellane_selftest": (status, [BoardPointer, ctypes.c_char_p, text_out]),
        "trellane_free": (None, [ctypes.c_void_p]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


lib = _declare(_load())


def take_text(pointer: ctypes.c_void_p) -> str:
    """The library's string as Python text, released."""
    if not pointer.value:
        return ""
    try:
        return ctypes.string_at(pointer.value).decode("utf-8", "replace")
    finally:
        lib.trellane_free(pointer)


def board_error(board) -> str:
    length = ctypes.c_size_t(0)
    lib.trellane_board_error(board, None, 0, ctypes.byref(length))
    buffer = ctypes.create_string_buffer(length.value + 1)
    lib.trellane_board_error(board, buffer, len(buffer), None)
    return buffer.value.decode("utf-8", "replace")


def last_error() -> str:
    return (lib.trellane_last_error() or b"").decode("utf-8", "replace")
