# SPDX-License-Identifier: MIT
"""Where libtrellane is looked for, per platform: no side effect, so it is tested anywhere."""
import ntpath

WINDOWS_DLL = "trellane.dll"
LINUX_SONAME = "libtrellane.so.1"
# The uninstall key the installer writes; its InstallLocation is the install folder.
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Trellane"


def candidates(platform, environ, package_dir, install_location=None):
    """The libraries to try, in order. TRELLANE_LIBRARY alone when set. On Windows, the DLL of
    the installation this package was shipped in (<install>\\sdk\\python\\trellane: the DLL is
    in <install>, beside the Qt and compiler DLLs it loads), then that of the installation the
    registry names, then the loader's own search; elsewhere the library's soname."""
    chosen = environ.get("TRELLANE_LIBRARY")
    if chosen:
        return [chosen]
    if platform != "win32":
        return [LINUX_SONAME]
    found = []
    install = ntpath.dirname(ntpath.dirname(ntpath.dirname(ntpath.normpath(package_dir))))
    if install and ntpath.basename(ntpath.dirname(ntpath.normpath(package_dir))) == "python":
        found.append(ntpath.join(install, WINDOWS_DLL))
    if install_location:
        registered = ntpath.join(ntpath.normpath(install_location), WINDOWS_DLL)
        if registered not in found:
            found.append(registered)
    found.append(WINDOWS_DLL)
    return found


def registered_install_location():
    """The install folder the installer recorded, or None (not Windows, not installed)."""
    try:
        import winreg  # pylint: disable=import-outside-toplevel
    except ImportError:
        return None
    try:
        with winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0,
                            winreg.KEY_READ | winreg.KEY_WOW64_64KEY) as key:
            value, _kind = winreg.QueryValueEx(key, "InstallLocation")
            return value or None
    except OSError:
        return None
