# SPDX-License-Identifier: MIT
# What the Windows build installs into one folder (the installer's and the zip's contents):
# the three programs, the read-me beside them, the licence, and what they load at run time
# (windeployqt does not run on Linux, so the Qt files are listed here).
set(TRELLANE_QT_PREFIX "" CACHE PATH "The Windows Qt's prefix (scripts/windows-qt.sh)")
install(TARGETS trellane trellane-demo trellane-cli RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/resources/a_lire.txt ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION .)
if(TRELLANE_QT_PREFIX)
    install(FILES
        ${TRELLANE_QT_PREFIX}/bin/Qt6Core.dll ${TRELLANE_QT_PREFIX}/bin/Qt6Gui.dll
        ${TRELLANE_QT_PREFIX}/bin/Qt6Widgets.dll ${TRELLANE_QT_PREFIX}/bin/Qt6Sql.dll
        DESTINATION .)
    install(FILES ${TRELLANE_QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION platforms)
    install(FILES ${TRELLANE_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles)
    install(FILES ${TRELLANE_QT_PREFIX}/plugins/sqldrivers/qsqlite.dll DESTINATION sqldrivers)
endif()
# The compiler's own run-time DLLs (posix threads), found beside its libraries.
foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
        OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
        message(FATAL_ERROR "the compiler's ${_dll} was not found")
    endif()
    install(FILES ${_path} DESTINATION .)
endforeach()
