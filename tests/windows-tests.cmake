# SPDX-License-Identifier: MIT
# The Windows build's tests: those of the list that need nothing of Linux, run as Windows
# programs under Wine (CMAKE_CROSSCOMPILING_EMULATOR: tests/windows/wine-test.sh), offscreen,
# plus the Windows sides of the seams. The device path is tested against the virtual board in
# the test machine.

# Wine hands a Windows program the QT_* variables only when spelt WINEQT_*. Qt Test writes to
# the debugger rather than the standard output when no console is attached, as under ctest,
# unless told otherwise. The offscreen platform reads its fonts from one folder: the faces
# fontconfig gives the window on Linux (DejaVu, Liberation, Wine's Tahoma), linked there.
set(fonts ${CMAKE_BINARY_DIR}/fonts)
file(MAKE_DIRECTORY ${fonts})
foreach(face dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf liberation/LiberationSans-Regular.ttf
        liberation/LiberationSans-Bold.ttf liberation/LiberationMono-Regular.ttf)
    get_filename_component(name ${face} NAME)
    file(CREATE_LINK /usr/share/fonts/truetype/${face} ${fonts}/${name} SYMBOLIC)
endforeach()
foreach(name tahoma.ttf tahomabd.ttf)
    file(CREATE_LINK /usr/share/wine/fonts/${name} ${fonts}/${name} SYMBOLIC)
endforeach()
set(TRELLANE_EMULATOR_ENV "WINEQT_QPA_PLATFORM=offscreen;WINEQT_FATAL_WARNINGS=0"
    "WINEQT_FORCE_STDERR_LOGGING=1;WINEQT_QPA_FONTDIR=Z:${fonts}")
trellane_add_test(NAME tst_reportimage SOURCES core/tst_reportimage.cpp LIBS trellane_ui)
trellane_add_test(NAME tst_kwled SOURCES channels/tst_kwled.cpp LIBS trellane_ui)
trellane_add_test(NAME tst_ackgrid SOURCES channels/tst_ackgrid.cpp shell/WindowRig.h
    LIBS trellane_ui)
trellane_add_test(NAME tst_mainwindow SOURCES shell/tst_mainwindow.cpp LIBS trellane_ui)
trellane_add_test(NAME tst_widgets SOURCES widgets/tst_widgets.cpp LIBS trellane_widgets)
target_compile_definitions(tst_widgets PRIVATE TRELLANE_VERSION="${PROJECT_VERSION}")
trellane_add_test(NAME tst_about SOURCES shell/tst_about.cpp LIBS trellane_ui)
target_compile_definitions(tst_about PRIVATE TRELLANE_VERSION="${PROJECT_VERSION}")
trellane_add_test(NAME tst_reportdescriptor SOURCES hid/tst_reportdescriptor.cpp LIBS trellane_hid)
trellane_add_test(NAME tst_cliparser SOURCES cli/tst_cliparser.cpp LIBS trellane_cli)
trellane_add_test(NAME tst_journal SOURCES core/tst_journal.cpp LIBS trellane_core)
trellane_add_test(NAME tst_boardsession SOURCES core/tst_boardsession.cpp LIBS trellane_core)
trellane_add_test(NAME tst_selftest SOURCES core/tst_selftest.cpp core/SelfTestRig.h
    core/ChannelResultText.h LIBS trellane_core trellane_link)
trellane_add_test(NAME tst_selftestreport SOURCES core/tst_selftestreport.cpp LIBS trellane_core)
trellane_add_test(NAME tst_selftestplan SOURCES core/tst_selftestplan.cpp core/ChannelResultText.h
    LIBS trellane_core)
trellane_add_test(NAME tst_journalwindow SOURCES dialogs/tst_journalwindow.cpp shell/WindowRig.h
    LIBS trellane_ui)
trellane_add_test(NAME tst_demo SOURCES demo/tst_demo.cpp shell/WindowRig.h
    LIBS trellane_ui trellane_demo)
trellane_add_test(NAME tst_boardlock_win SOURCES core/tst_boardlock_win.cpp LIBS trellane_core)
# Wine's start-up, a few seconds per program, comes on top of each test's own time.
set_property(TEST tst_boardlock_win PROPERTY TIMEOUT 600)
trellane_add_test(NAME tst_storeplatform_win SOURCES store/tst_storeplatform_win.cpp
    LIBS trellane_store)

# The command line itself under Wine: a PostgreSQL store is refused with a message, in the
# language Wine takes from LANG, not tried.
add_test(NAME cli_refuses_postgresql
    COMMAND trellane-cli history --store postgresql://bench@db.lab/results)
set_tests_properties(cli_refuses_postgresql PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8"
    PASS_REGULAR_EXPRESSION "PostgreSQL stores are not available on Windows yet")
add_test(NAME cli_refuses_postgresql_fr
    COMMAND trellane-cli history --store postgresql://bench@db.lab/results)
set_tests_properties(cli_refuses_postgresql_fr PROPERTIES ENVIRONMENT "LANG=fr_FR.UTF-8"
    PASS_REGULAR_EXPRESSION "Les bases PostgreSQL ne sont pas encore disponibles sous Windows")

# libtrellane as trellane.dll: its exports, and the programs that use it.
add_subdirectory(lib/windows)
