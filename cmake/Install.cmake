# Install rules: the programs, their start scripts, the simulated device
# library in a private folder, desktop integration and the package's documents.
#
# The simulated library is named like the maker's, libostrel.so, so it never
# goes into the system library path: the programs find the maker's library
# there, and only --simulated points the loader at the simulator. No RUNPATH
# leads to it either, since RUNPATH would win over the system's.
#
# The programs themselves live in the private folder too; what the system's
# path holds are start scripts (packaging/launcher.in) that say so when the
# device library is missing, where the loader would only fail.

set(OSTREL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/ostrel-utility)
set(OSTREL_PRIVATE_FULL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/ostrel-utility)
set(OSTREL_SIMULATOR_DIR ${OSTREL_PRIVATE_DIR}/simulator)
set(OSTREL_SIMULATOR_FULL_DIR ${OSTREL_PRIVATE_FULL_DIR}/simulator)
set(OSTREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ostrel-utility)
set(OSTREL_DOC_FULL_DIR ${CMAKE_INSTALL_FULL_DATADIR}/doc/ostrel-utility)

add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${CMAKE_BINARY_DIR}/packaging)
set(OSTREL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging/out)

# Installs a program that links libostrel.so into the private folder, and its
# start script of the same name into the system's path. MISSING says how the
# script tells that the device library is missing: "window" (a message box,
# exit status 1) or "stderr" (standard error, exit status 3). SIMULATED is the
# command line the message suggests for the simulated device.
function(ostrel_install_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "MISSING;SIMULATED" "OFFLINE")
    if(NOT arg_MISSING MATCHES "^(window|stderr)$" OR NOT arg_SIMULATED)
        message(FATAL_ERROR
            "ostrel_install_program(${target} MISSING window|stderr SIMULATED <command line> [OFFLINE <option>...])")
    endif()
    # Options that make no device call answer without a device library, as
    # --help and --version do: more alternatives of one case pattern.
    set(OSTREL_OFFLINE_OPTIONS "")
    foreach(option ${arg_OFFLINE})
        if(NOT option MATCHES "^--[a-z][a-z-]*$")
            message(FATAL_ERROR "${target}: OFFLINE takes long options only, not ${option}")
        endif()
        string(APPEND OSTREL_OFFLINE_OPTIONS " | ${option}")
    endforeach()
    get_target_property(OSTREL_PROGRAM ${target} OUTPUT_NAME)
    if(NOT OSTREL_PROGRAM)
        set(OSTREL_PROGRAM ${target})
    endif()
    string(FIND "${arg_SIMULATED}" "\"" quote)
    string(FIND "${arg_SIMULATED}" "\\" backslash)
    if(arg_MISSING STREQUAL "stderr" AND (quote GREATER -1 OR backslash GREATER -1))
        message(FATAL_ERROR "${target}: the SIMULATED text also goes into JSON; it may hold no quote or backslash")
    endif()
    set(OSTREL_MISSING ${arg_MISSING})
    # It goes into a double-quoted shell word.
    set(OSTREL_SIMULATED_EXAMPLE "${arg_SIMULATED}")
    foreach(special "\\" "\"" "$" "`")
        string(REPLACE "${special}" "\\${special}" OSTREL_SIMULATED_EXAMPLE "${OSTREL_SIMULATED_EXAMPLE}")
    endforeach()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/launcher.in ${OSTREL_PACKAGING_OUT}/bin/${OSTREL_PROGRAM} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    install(TARGETS ${target} RUNTIME DESTINATION ${OSTREL_PRIVATE_DIR})
    install(PROGRAMS ${OSTREL_PACKAGING_OUT}/bin/${OSTREL_PROGRAM} DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

ostrel_install_program(Ostrel_Utility MISSING window
    SIMULATED "Ostrel_Utility --simulated, or the menu entry \"Ostrel_Utility (simulated device)\"")
install(TARGETS ostrel LIBRARY DESTINATION ${OSTREL_SIMULATOR_DIR} NAMELINK_SKIP)
# The recorder is named like the maker's library too: a private folder that
# only `ostrel-cli record` puts in front of a program.
install(TARGETS ostrel_recorder LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/ostrel-utility/recorder NAMELINK_SKIP)
install(PROGRAMS ${OSTREL_PACKAGING_OUT}/ostrel-utility-simulated DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ostrel-missing-library RUNTIME DESTINATION ${OSTREL_PRIVATE_DIR})

if(TARGET ostrel-cli)
    ostrel_install_program(ostrel-cli MISSING stderr SIMULATED "ostrel-cli --simulated VERB [ARGS...]")
    if(TARGET ostrel-cli-man)
        install(FILES ${OSTREL_PACKAGING_OUT}/ostrel-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
endif()

install(FILES ${OSTREL_PACKAGING_OUT}/${OSTREL_APP_ID}.desktop ${OSTREL_PACKAGING_OUT}/${OSTREL_APP_ID}.simulated.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${OSTREL_PACKAGING_OUT}/${OSTREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/res/icons/ostrel-utility.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${OSTREL_APP_ID}.svg)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/ostrel-utility-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${OSTREL_APP_ID}.png)
endforeach()

install(FILES ${OSTREL_PACKAGING_OUT}/Ostrel_Utility.1.gz ${OSTREL_PACKAGING_OUT}/ostrel-utility-simulated.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/packaging/README.Debian
    ${OSTREL_PACKAGING_OUT}/changelog.gz
    DESTINATION ${OSTREL_DOC_DIR})

# The monitoring daemon: the program and its start script (which execs it, so
# systemd sees the daemon itself as the service's main process), its systemd
# unit (not enabled on install), the default configuration as a conffile, the
# example hooks and its manual pages.
if(TARGET ostrel-monitord)
    ostrel_install_program(ostrel-monitord MISSING stderr SIMULATED "ostrel-monitord --simulated [--config FILE]"
        OFFLINE --check-config)
    install(FILES ${OSTREL_PACKAGING_OUT}/ostrel-monitord.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
    install(FILES ${OSTREL_PACKAGING_OUT}/ostrel-monitord.toml.5.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/ostrel-monitord.service DESTINATION /lib/systemd/system)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/monitord.toml DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/ostrel-utility)
    install(DIRECTORY DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/ostrel-utility/hooks.d)
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/hooks/10-log-to-syslog
        ${PROJECT_SOURCE_DIR}/packaging/hooks/90-shutdown-on-low-voltage
        DESTINATION ${OSTREL_DOC_DIR}/examples/hooks)
    # dpkg keeps the administrator's changes to the configuration; the
    # maintainer scripts do for the unit what debhelper does for a service
    # installed neither enabled nor started.
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles
        ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm
        ${PROJECT_SOURCE_DIR}/packaging/postrm)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
