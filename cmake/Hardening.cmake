# The hardening Debian builds its packages with (dpkg-buildflags with
# hardening=+all): stack protector, format checks, _FORTIFY_SOURCE in
# optimised builds, full RELRO with immediate binding, position-independent
# executables. Applies to every target; CFLAGS/CXXFLAGS/LDFLAGS from
# dpkg-buildflags still come on top, as CMake reads them on first configure.

# For every program we ship: libostrel.so is found beside the program
# ($ORIGIN), never through the current folder. The same path serves the build
# tree and the install, so CMake has nothing to rewrite and pads nothing (its
# padding holds empty entries, which the loader reads as "."). Installed, that
# is the bin folder: the maker's library comes from the system's path, and no
# path leads to our simulator, which would win over it.
function(ostrel_find_libraries_beside target)
    set_target_properties(${target} PROPERTIES
        BUILD_WITH_INSTALL_RPATH ON
        INSTALL_RPATH "$ORIGIN")
endfunction()

option(OSTREL_HARDENING "Build with Debian's hardening flags" ON)
if(NOT OSTREL_HARDENING)
    return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    add_compile_options(-fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    add_compile_options(-mbranch-protection=standard)
endif()

# Fortified calls need the optimiser; a level given from outside (CPPFLAGS) stands.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE" AND NOT CMAKE_C_FLAGS MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

add_link_options(LINKER:-z,relro LINKER:-z,now)
