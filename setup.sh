#!/usr/bin/env bash
# Sets up a Debian machine for Ostrel_Utility, builds it, and then either
# starts the program on the simulated device or runs every test.
#
#   ./setup.sh run    build and start the program
#   ./setup.sh test   build with sanitizers and run all tests
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev
    libcli11-dev ansible-core
)

install_missing_packages() {
    local missing=()
    for package in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing from Debian: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

job_count() { nproc 2>/dev/null || echo 2; }

run_program() {
    cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=OFF
    cmake --build build/run --target Ostrel_Utility ostrel-cli ostrel-cli-man -j "$(job_count)"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        cat >&2 <<'MSG'
Ostrel_Utility is built, but there is no display to show its window on.
  - Run this command again from a terminal inside your desktop session, or
  - connect with display forwarding (ssh -X), or
  - start it on a virtual display: xvfb-run build/run/Ostrel_Utility
The program itself is build/run/Ostrel_Utility; the command line,
build/run/ostrel-cli, needs no display.
MSG
        exit 1
    fi
    exec build/run/Ostrel_Utility
}

run_tests() {
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_WERROR=ON
    cmake --build build/test -j "$(job_count)"
    (cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(job_count)")

    # The simulated device again, under ThreadSanitizer: its own thread calls back.
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_TSAN=ON -DOSTREL_WERROR=ON
    cmake --build build/tsan -j "$(job_count)"
    (cd build/tsan && ctest --output-on-failure -j "$(job_count)")
}

case "${1:-}" in
run)
    install_missing_packages
    run_program
    ;;
test)
    install_missing_packages
    run_tests
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
