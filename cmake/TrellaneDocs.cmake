# SPDX-License-Identifier: MIT
# Manual pages, shell completion, and the licence and changelog in Debian's layout.
#
#   <prefix>/share/man/man<N>/*.<N>.gz                 built from resources/man/*.<N>.scd by scdoc
#   <prefix>/share/bash-completion/completions/        the folder bash-completion's pkg-config
#                                                      file names, taken relative to its prefix
#   <prefix>/share/doc/trellane/copyright, changelog.gz
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)

# Dates in the pages and the gzip headers come from the release, so two builds give the same files.
execute_process(COMMAND date -u -d "${TRELLANE_RELEASE_DATE}" +%s
                OUTPUT_VARIABLE TRELLANE_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

# Each page with its section: the programs in 1, the library in 3 (in libtrellane-dev), the
# system service in 8.
set(TRELLANE_MAN_PAGES trellane.1 trellane-cli.1 trellane-virtual-board.1 libtrellane.3
    trellaned.8)
set(TRELLANE_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(_man_outputs)
foreach(page IN LISTS TRELLANE_MAN_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/resources/man/${page}.scd)
    set(output ${TRELLANE_MAN_DIR}/${page}.gz)
    string(REGEX REPLACE ".*\\." "" section ${page})
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TRELLANE_MAN_DIR}
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TRELLANE_RELEASE_EPOCH}
                sh -c "'${SCDOC}' < '${source}' > '${TRELLANE_MAN_DIR}/${page}' && '${GZIP}' -9n < '${TRELLANE_MAN_DIR}/${page}' > '${output}.tmp'"
        COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp ${output}
        DEPENDS ${source}
        COMMENT "Manual page ${page}"
        VERBATIM)
    list(APPEND _man_outputs ${output})
    set(component Unspecified)
    if(section STREQUAL "3")
        set(component libtrellane-dev)
    endif()
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
            COMPONENT ${component})
endforeach()

set(_changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND sh -c "'${GZIP}' -9n < '${PROJECT_SOURCE_DIR}/resources/debian/changelog' > '${_changelog}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/changelog
    VERBATIM)
add_custom_target(trellane_docs ALL DEPENDS ${_man_outputs} ${_changelog})

# The demo is the same window: its page is the tool's.
file(MAKE_DIRECTORY ${TRELLANE_MAN_DIR}/links)
file(CREATE_LINK trellane.1.gz ${TRELLANE_MAN_DIR}/links/trellane-demo.1.gz SYMBOLIC)
install(FILES ${TRELLANE_MAN_DIR}/links/trellane-demo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/trellane)
# Each of the library's packages carries them too, as Debian wants of every package.
foreach(package IN ITEMS libtrellane1 libtrellane-dev python3-trellane)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${_changelog}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${package})
endforeach()

# bash-completion names an absolute folder under its own prefix (/usr); keeping the part under
# that prefix puts the script in the system's folder for a /usr install and under any other
# prefix otherwise, where bash-completion also looks (XDG_DATA_DIRS, ~/.local/share).
pkg_get_variable(_completions_dir bash-completion completionsdir)
pkg_get_variable(_completions_prefix bash-completion prefix)
if(_completions_dir AND _completions_prefix)
    file(RELATIVE_PATH TRELLANE_COMPLETIONS_DIR "${_completions_prefix}" "${_completions_dir}")
else()
    set(TRELLANE_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/trellane-cli
        DESTINATION ${TRELLANE_COMPLETIONS_DIR})
