# SPDX-License-Identifier: MIT
"""Where the Python package looks for libtrellane on each platform, checked on this one:
the Windows choices are paths and names, not loads. TRELLANE_BUILT_LIBRARY names the library
this build made (libtrellane.so.1 or trellane.dll), which the package must look for by that
name."""
import importlib.util
import os
import pathlib
import sys
import unittest

_SOURCE = pathlib.Path(__file__).resolve().parents[2] / "src/lib/python/trellane/_locate.py"
_spec = importlib.util.spec_from_file_location("trellane_locate", _SOURCE)
locate = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(locate)

INSTALLED = r"C:\Program Files\Trellane"
SHIPPED_PACKAGE = INSTALLED + r"\sdk\python\trellane"
PIP_PACKAGE = r"C:\Users\ana\AppData\Roaming\Python\Python311\site-packages\trellane"


class Candidates(unittest.TestCase):
    def test_each_platform(self):
        cases = [
            ("linux", {}, "/usr/lib/python3/dist-packages/trellane", None,
             ["libtrellane.so.1"]),
            ("linux", {"TRELLANE_LIBRARY": "/opt/t/libtrellane.so.1"}, "/x/trellane", None,
             ["/opt/t/libtrellane.so.1"]),
            ("win32", {"TRELLANE_LIBRARY": r"D:\build\trellane.dll"}, SHIPPED_PACKAGE, INSTALLED,
             [r"D:\build\trellane.dll"]),
            # The package from the installer's sdk folder: the DLL two folders up, once.
            ("win32", {}, SHIPPED_PACKAGE, INSTALLED + "\\",
             [INSTALLED + r"\trellane.dll", "trellane.dll"]),
            ("win32", {}, SHIPPED_PACKAGE, None, [INSTALLED + r"\trellane.dll", "trellane.dll"]),
            # Installed elsewhere (pip, a copy): the installation the registry names.
            ("win32", {}, PIP_PACKAGE, r"D:\Tools\Trellane",
             [r"D:\Tools\Trellane\trellane.dll", "trellane.dll"]),
            ("win32", {}, PIP_PACKAGE, None, ["trellane.dll"]),
        ]
        for platform, environ, package, registered, expected in cases:
            with self.subTest(platform=platform, package=package, registered=registered):
                self.assertEqual(
                    locate.candidates(platform, environ, package, registered), expected)

    def test_the_name_this_build_made(self):
        built = os.environ.get("TRELLANE_BUILT_LIBRARY")
        if not built:
            self.skipTest("run by the build, which names its library")
        platform = "win32" if built.endswith(".dll") else "linux"
        self.assertEqual(locate.candidates(platform, {}, PIP_PACKAGE)[-1], built)

    def test_no_registry_off_windows(self):
        if sys.platform == "win32":
            self.skipTest("Windows has a registry")
        self.assertIsNone(locate.registered_install_location())


if __name__ == "__main__":
    unittest.main()
