# SPDX-License-Identifier: MIT
# Install layout and the Debian package.
#
#   <prefix>/lib/trellane/        the programs and a_lire.txt side by side: the tool opens its
#                                 read-me from its own folder
#   <prefix>/bin/<program>        relative links into lib/trellane/
#   <prefix>/share/...            desktop entries, AppStream metainfo, icons
#   udev rules folder             70-trellane.rules: the system's folder for a /usr install,
#                                 <prefix>/lib/udev/rules.d otherwise (installs without root)
include(GNUInstallDirs)

# Not CMAKE_INSTALL_LIBDIR: that is multiarch on Debian, and these are programs, not libraries.
set(TRELLANE_INSTALL_APPDIR "lib/trellane" CACHE STRING
    "Folder, under the install prefix, holding the programs and their read-me")
set(TRELLANE_APP_ID "org.trellane.Trellane")
# Bumped together with the project's version.
set(TRELLANE_RELEASE_DATE "2026-12-15")
# Where each release publishes docs/*.png for software centres: the app ID names the domain,
# the version keeps one release's images from changing under another's metainfo.
set(TRELLANE_SCREENSHOT_URL "https://trellane.org/screenshots/${PROJECT_VERSION}")

file(RELATIVE_PATH _trellane_bin_to_app "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${TRELLANE_INSTALL_APPDIR}")

# Installs a program into the application folder and links it from bin/.
# Extra arguments (COMPONENT <name>, EXCLUDE_FROM_ALL) go to both install rules.
function(trellane_install_program target)
    install(TARGETS ${target} RUNTIME DESTINATION ${TRELLANE_INSTALL_APPDIR} ${ARGN})
    set(link "${CMAKE_BINARY_DIR}/install-links/${target}")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/install-links")
    file(CREATE_LINK "${_trellane_bin_to_app}/${target}" "${link}" SYMBOLIC)
    install(FILES "${link}" DESTINATION ${CMAKE_INSTALL_BINDIR} ${ARGN})
endfunction()

trellane_install_program(trellane)
trellane_install_program(trellane-demo)
trellane_install_program(trellane-cli)
trellane_install_program(trellaned)
install(FILES ${PROJECT_SOURCE_DIR}/resources/trellaned.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellane/examples)
install(FILES ${PROJECT_SOURCE_DIR}/resources/a_lire.txt DESTINATION ${TRELLANE_INSTALL_APPDIR})

# Desktop integration.
set(_desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
install(FILES ${_desktop}/${TRELLANE_APP_ID}.desktop ${_desktop}/${TRELLANE_APP_ID}.Demo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${_desktop}/${TRELLANE_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${TRELLANE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/${TRELLANE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/trellane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages, bash completion, copyright and changelog.
include(TrellaneDocs)

# The udev rule. Where it goes depends on the prefix given at install time (cmake --install
# --prefix, or /usr when CPack packs), so the choice is made by the install script.
find_package(PkgConfig REQUIRED)
pkg_get_variable(TRELLANE_UDEVDIR udev udevdir)
if(NOT TRELLANE_UDEVDIR)
    set(TRELLANE_UDEVDIR /usr/lib/udev)
endif()
set(TRELLANE_UDEV_RULE ${PROJECT_SOURCE_DIR}/resources/udev/70-trellane.rules)
string(CONFIGURE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(_rules_dir "@TRELLANE_UDEVDIR@/rules.d")
    else()
        set(_rules_dir "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d")
    endif()
    file(INSTALL DESTINATION "${_rules_dir}" TYPE FILE FILES "@TRELLANE_UDEV_RULE@")
]] _install_udev_rule @ONLY)
install(CODE "${_install_udev_rule}")

# trellaned's unit, beside the system's units for a /usr install (installed, not enabled).
set(TRELLANE_SERVICE_UNIT ${PROJECT_SOURCE_DIR}/resources/systemd/trellaned.service)
string(CONFIGURE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(_units_dir "/lib/systemd/system")
    else()
        set(_units_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
    endif()
    file(INSTALL DESTINATION "${_units_dir}" TYPE FILE FILES "@TRELLANE_SERVICE_UNIT@")
]] _install_service_unit @ONLY)
install(CODE "${_install_service_unit}")

# The Debian packages, installed into /usr: trellane (everything above, CMake's "Unspecified"
# component), and the library's: libtrellane1, libtrellane-dev, python3-trellane
# (src/lib/CMakeLists.txt).
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified libtrellane1 libtrellane-dev python3-trellane)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME trellane)
set(CPACK_PACKAGE_NAME trellane)
set(CPACK_PACKAGE_VENDOR "Trellane")
set(CPACK_PACKAGE_CONTACT "Trellane maintainers <maintainers@trellane.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://trellane.org/")
# Each package's description starts with its summary line; CPack indents the lines after it.
# An empty summary keeps CPack from putting one more line before each.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "bench tester for a 256-channel USB HID interface board
Trellane drives a USB HID interface board (IDs 1234:0001) with 256 command
channels and 256 acknowledgment channels: it lists the HID devices, binds the
board while it is plugged in, sends 256 latching commands and shows the
acknowledgments on 256 LEDs. Its user interface is French.

trellane-cli drives the same board from the command line and runs an
unattended self-test that diagnoses each channel (stuck, coupled, silent),
with JSON, JUnit and CSV reports for CI.

trellaned, a systemd service (installed, not enabled), puts every board of
the machine on an MQTT broker: each channel as a switch, the whole image,
the self-test and the board's availability, in the convention of labgrid's
Tasmota power ports.

The package also holds trellane-demo, the same window over a simulated board,
trellane-virtual-board, a board made in the kernel through uhid, and a udev
rule that gives the logged-in user access to the board.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not say: the platform plugins, the fonts the window is drawn in, Qt's
# own French for its dialogs, and the SQL driver of the default results store; PostgreSQL's
# driver only for a lab's store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-liberation, fonts-wine, qt6-translations-l10n, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")

set(CPACK_DEBIAN_LIBTRELLANE1_PACKAGE_NAME libtrellane1)
set(CPACK_DEBIAN_LIBTRELLANE1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBTRELLANE1_PACKAGE_MULTIARCH same)
# Libraries as shlibdeps finds them, plus the store's driver; shlibs, symbols and the ldconfig
# trigger are added once the package is made.
set(CPACK_DEBIAN_LIBTRELLANE1_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/TrellaneLibraryDeb.cmake)
set(CPACK_TRELLANE_LIBRARY_MAP ${PROJECT_SOURCE_DIR}/src/lib/libtrellane.map)
set(CPACK_TRELLANE_LIBRARY_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_LIBTRELLANE1_DESCRIPTION
    "C library for the Trellane 256-channel USB HID board
libtrellane drives the Trellane interface board (USB IDs 1234:0001) from C
and from any language that calls C: it lists the boards, opens one by its
serial number or port and takes its one-writer lock, sends whole images,
waits for the acknowledgments with their latency, and runs the channel
self-test with trellane-cli's JSON report, recorded in the results store.")
set(CPACK_DEBIAN_LIBTRELLANE-DEV_PACKAGE_NAME libtrellane-dev)
set(CPACK_DEBIAN_LIBTRELLANE-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBTRELLANE-DEV_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_LIBTRELLANE-DEV_PACKAGE_DEPENDS "libtrellane1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_LIBTRELLANE-DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBTRELLANE-DEV_DESCRIPTION
    "C library for the Trellane USB HID board - development files
The header trellane/trellane.h (C99), the link libtrellane.so, the
pkg-config file trellane.pc and the manual page libtrellane(3), with a
complete example.")
set(CPACK_DEBIAN_PYTHON3-TRELLANE_PACKAGE_NAME python3-trellane)
set(CPACK_DEBIAN_PYTHON3-TRELLANE_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-TRELLANE_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON3-TRELLANE_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON3-TRELLANE_PACKAGE_DEPENDS
    "python3:any, libtrellane1 (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON3-TRELLANE_PACKAGE_SUGGESTS "python3-pytest")
set(CPACK_DEBIAN_PYTHON3-TRELLANE_DESCRIPTION
    "Python package and pytest plugin for the Trellane USB HID board
The trellane package drives the Trellane interface board from Python
through libtrellane (ctypes, nothing compiled): trellane.open(serial:S),
set, wait_for with the latency, the self-test with its faults and report.
Its pytest plugin adds --trellane-board and the trellane_board fixture,
with the board's identity and the self-test's verdict in the JUnit XML.")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The udev rule's folder is absolute: pack through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
