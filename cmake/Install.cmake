# Install rules: the program, its command line, the simulated device library in
# a private folder, desktop integration and the package's documents.
#
# The simulated library is named like the maker's, libostrel.so, so it never
# goes into the system library path: the program finds the maker's library
# there, and only ostrel-utility-simulated points the loader at the simulator.
# No RUNPATH leads to it either, since RUNPATH would win over the system's.

set(OSTREL_SIMULATOR_DIR ${CMAKE_INSTALL_LIBDIR}/ostrel-utility/simulator)
set(OSTREL_SIMULATOR_FULL_DIR ${CMAKE_INSTALL_FULL_LIBDIR}/ostrel-utility/simulator)
set(OSTREL_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/ostrel-utility)
set(OSTREL_LIBEXEC_FULL_DIR ${CMAKE_INSTALL_FULL_LIBEXECDIR}/ostrel-utility)
set(OSTREL_START_COMMAND ${OSTREL_LIBEXEC_FULL_DIR}/start)
set(OSTREL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ostrel-utility)

add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${CMAKE_BINARY_DIR}/packaging)
set(OSTREL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging/out)

install(TARGETS Ostrel_Utility RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ostrel LIBRARY DESTINATION ${OSTREL_SIMULATOR_DIR} NAMELINK_SKIP)
install(PROGRAMS ${OSTREL_PACKAGING_OUT}/ostrel-utility-simulated DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${OSTREL_PACKAGING_OUT}/start DESTINATION ${OSTREL_LIBEXEC_DIR})
install(TARGETS ostrel-missing-library RUNTIME DESTINATION ${OSTREL_LIBEXEC_DIR})

if(TARGET ostrel-cli)
    install(TARGETS ostrel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
