# SPDX-License-Identifier: MIT
# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): libtrellane1 gets the
# control files of a Debian shared library package. CPack writes postinst and postrm scripts
# that call ldconfig for any library under /usr/lib; Debian runs ldconfig through its trigger
# instead, and names the library's package and symbols for the packages built against it.
# CPACK_TRELLANE_LIBRARY_MAP and _VERSION come from the CPack configuration.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${deb}" NAME)
    if(NOT name MATCHES "^libtrellane1_")
        continue()
    endif()
    set(root "${CPACK_TOPLEVEL_DIRECTORY}/libtrellane1-control")
    file(REMOVE_RECURSE "${root}")
    execute_process(COMMAND dpkg-deb -R "${deb}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${root}/DEBIAN/postinst" "${root}/DEBIAN/postrm")
    file(WRITE "${root}/DEBIAN/triggers" "activate-noawait ldconfig\n")
    file(WRITE "${root}/DEBIAN/shlibs"
        "libtrellane 1 libtrellane1 (>= ${CPACK_TRELLANE_LIBRARY_VERSION})\n")
    # Every exported symbol from the version script, with the release that brought it.
    file(READ "${CPACK_TRELLANE_LIBRARY_MAP}" map)
    string(REGEX MATCHALL "trellane_[a-z_0-9]+;" symbols "${map}")
    set(lines "libtrellane.so.1 libtrellane1 #MINVER#\n* Build-Depends-Package: libtrellane-dev\n")
    string(APPEND lines " TRELLANE_1@TRELLANE_1 1.0.0\n")
    foreach(symbol IN LISTS symbols)
        string(REPLACE ";" "" symbol "${symbol}")
        string(APPEND lines " ${symbol}@TRELLANE_1 1.0.0\n")
    endforeach()
    file(WRITE "${root}/DEBIAN/symbols" "${lines}")
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${root}" "${deb}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${root}")
endforeach()
