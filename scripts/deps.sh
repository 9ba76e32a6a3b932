# SPDX-License-Identifier: MIT
# Sourced by run.sh and test.sh: installs the Debian packages the build needs when missing.
trellane_install() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

TRELLANE_BUILD_DEPS=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
    qt6-tools-dev qt6-l10n-tools libgl-dev libhidapi-dev libudev-dev libxkbcommon-dev
    fonts-liberation fonts-wine scdoc bash-completion libqt6sql6-sqlite libmosquitto-dev
    qt6-translations-l10n)
# libqt6sql6-sqlite is Qt's SQLite driver, the results store's default.
# qt6-translations-l10n: Qt's own French (qtbase_fr.qm), so its dialogs speak as the window does.
# scdoc builds the manual pages; bash-completion's pkg-config file names the completion folder.
# The end-to-end tests boot Debian's kernel under QEMU (tools/vm/run-in-vm.sh): the kernel and
# its modules, a static busybox for the initramfs, cpio and xz to build it, udev for the guest.
# man renders the pages in their test; lintian checks the package. clang builds the
# AddressSanitizer stage and the fuzzer; llvm's symbolizer puts file and line in its reports.
# lld links the test builds (a quarter of ld.bfd's time under the sanitizers).
# poppler-utils reads the PDF report back in its test (pdftotext) and renders the read-me's page.
# libmosquitto-dev: trellaned's MQTT client. mosquitto is the broker trellaned's tests start
# (with mosquitto_passwd); openssl makes their TLS certificates. In the test machine, labgrid's own
# TasmotaPowerDriver (python3-labgrid) and paho (python3-paho-mqtt) are its clients, and iproute2
# brings the guest's loopback up for the broker.
# postgresql and libqt6sql6-psql: the results store's test starts its own PostgreSQL server.
# python3-pytest: the Python package's tests and its pytest plugin run under Debian's pytest in the
# test machine, which sees the host's files.
# usbip exports the USB board and attaches it back (usbipd, usbip) in the USB end-to-end test.
TRELLANE_TEST_DEPS=(clang libclang-rt-14-dev llvm xvfb xauth
    qemu-system-x86 linux-image-amd64 busybox-static cpio kmod xz-utils udev
    appstream desktop-file-utils man-db groff-base lintian poppler-utils lld mosquitto openssl
    postgresql libqt6sql6-psql usbip python3-labgrid python3-paho-mqtt iproute2
    python3-pytest)

# The Windows build (scripts/windows.sh; scripts/windows-qt.sh installs its own compiler and
# source tools): wine runs the Windows programs and tests (wine64 its 64-bit side), nsis writes
# the installer, zip the portable archive. The Windows programs meet the virtual board under Wine
# in the test machine (the packages of TRELLANE_TEST_DEPS that run it), the window on the guest's
# Xvfb; the fonts are those the Windows tests draw in (the offscreen platform reads a folder).
TRELLANE_WINDOWS_DEPS=(wine wine64 nsis zip qemu-system-x86 linux-image-amd64 busybox-static cpio
    kmod xz-utils udev xvfb fonts-dejavu-core fonts-liberation fonts-wine)
# Qt for Windows (scripts/windows-qt.sh): the mingw-w64 compiler; dpkg-dev unpacks the source
# packages; the host's Qt tools (moc, rcc, uic) serve the cross build; tcl makes the SQLite
# amalgamation.
TRELLANE_WINDOWS_QT_DEPS=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix dpkg-dev cmake
    ninja-build qt6-base-dev qt6-base-dev-tools tcl)
