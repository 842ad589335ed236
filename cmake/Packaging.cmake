# A Debian package from the install rules:
#   cmake -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr ...; cpack -G DEB
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-utility)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Seed 21501887 maintainers")
set(CPACK_PACKAGE_CONTACT "Seed 21501887 maintainers <maintainers@users.noreply.c-seed-21501887.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and diagnose the microcontroller of an in-vehicle computer")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")
# The summary above is the synopsis line; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ostrel_Utility shows the live status of an in-vehicle computer's
microcontroller (versions, ignition, supply voltage, digital I/O, radio
modules, backup battery, voltage and temperature events) and changes its
settings: power thresholds and delays, RTC wake-up, watchdog, outputs,
Wake-on-LAN, display, audio and radio modules.
.
It talks to the device through the maker's library libostrel.so, which is
not part of this package. A simulated device library comes with it, in a
private folder, for trying the program without the vehicle computer.")
# Dependencies from the binaries. libostrel.so is met inside the package by the
# simulator's private folder (relative to the staging folder dpkg-shlibdeps runs in).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX REPLACE "^/" "" CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${OSTREL_SIMULATOR_FULL_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
