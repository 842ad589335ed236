#!/usr/bin/env bash
# Sets up a Debian machine for Ostrel_Utility, builds it, and then either
# starts the program on the simulated device or runs every test.
#
#   ./setup.sh run    build and start the program
#   ./setup.sh test   build with sanitizers and run all tests
#
# Extra:
#   ./setup.sh fuzz [seconds]   fuzz the simulator's file parsers (default 300 s each)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev
)
# Only the fuzz targets need these: libFuzzer comes with clang.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

install_missing_packages() {
    local missing=()
    for package in "$@"; do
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
    cmake --build build/run --target Ostrel_Utility -j "$(job_count)"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        cat >&2 <<'MSG'
Ostrel_Utility is built, but there is no display to show its window on.
  - Run this command again from a terminal inside your desktop session, or
  - connect with display forwarding (ssh -X), or
  - start it on a virtual display: xvfb-run build/run/Ostrel_Utility
The program itself is build/run/Ostrel_Utility.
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

    # A short fuzz run of each parser; the long runs are ./setup.sh fuzz.
    run_fuzzers 30
}

# Runs each fuzz target for the given seconds on its corpus (kept in
# build/fuzz/corpus, seeded from the shipped files); a finding fails the run
# and leaves its input in build/fuzz/findings.
run_fuzzers() {
    local seconds="$1"
    CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/fuzz -j "$(job_count)"
    mkdir -p build/fuzz/corpus/scenario build/fuzz/corpus/flash build/fuzz/findings
    build/fuzz/fuzz_scenario -max_total_time="$seconds" -print_final_stats=1 -dict=fuzz/scenario.dict \
        -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus/scenario scenarios tests/e2e
    build/fuzz/fuzz_flash -max_total_time="$seconds" -print_final_stats=1 -dict=fuzz/flash.dict \
        -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus/flash fuzz/seeds/flash
}

case "${1:-}" in
run)
    install_missing_packages "${PACKAGES[@]}"
    run_program
    ;;
test)
    install_missing_packages "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    run_tests
    ;;
fuzz)
    seconds="${2:-300}"
    if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: $0 fuzz [seconds]" >&2
        exit 2
    fi
    install_missing_packages "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    run_fuzzers "$seconds"
    ;;
*)
    echo "usage: $0 run|test|fuzz [seconds]" >&2
    exit 2
    ;;
esac
