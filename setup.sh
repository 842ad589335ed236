#!/usr/bin/env bash
# Sets up a Debian machine for Ostrel_Utility, builds it, and then either
# starts the program on the simulated device or runs every test.
#
#   ./setup.sh run    build and start the program
#   ./setup.sh test   build with sanitizers and run all tests (ASan/UBSan, then TSan)
# and, as extras:
#   ./setup.sh package      build the Debian package ostrel-utility and check it with lintian
#   ./setup.sh piuparts     the package, then piuparts: install, upgrade, remove and purge in a chroot
#   ./setup.sh screenshot   render docs/live-readings.png headless
#   ./setup.sh bench [ARGS] release build; measure the program against its floor
#   ./setup.sh fuzz [SECONDS] fuzz the simulator's file parsers (default 300 s each)
#
# Options:
#   --yes          install missing packages without asking (runs without a
#                  terminal, such as CI, never ask)
#   --allow-root   build and start the window as root (refused otherwise;
#                  `test` is headless and runs as root, as in CI containers)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    cmake ninja-build g++ pkg-config binutils clang-format
    qt6-base-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev
    libcli11-dev ansible-core
    libtomlplusplus-dev libevent-dev libcpp-httplib-dev
    desktop-file-utils appstream groff-base
    # Locale sources: the tests compile de_DE.UTF-8 with localedef, as any user.
    locales
)
# Only for `package`: shlibdeps (and the file type check CPack makes first), lintian.
PACKAGE_TOOLS=(dpkg-dev file lintian)
# Only for `piuparts`: it builds its Debian chroot with debootstrap.
PIUPARTS_PACKAGES=(piuparts debootstrap)
# For the fuzz targets and the ThreadSanitizer build (both in `test`):
# libFuzzer and ThreadSanitizer come with clang, and llvm-symbolizer names
# lambdas in full, as tests/tsan.supp needs.
# The sanitizer builds link with lld.
FUZZ_PACKAGES=(clang libclang-rt-14-dev llvm lld)
# For the test that reads the window through the accessibility bus, headless.
A11Y_PACKAGES=(xvfb dbus at-spi2-core python3-gi gir1.2-atspi-2.0)
# Only for `test`: the monitoring daemon meets a real Prometheus (and promtool)
# and Alertmanager, amtool checks the fleet's Alertmanager configuration, the
# daemon's unit is checked by systemd-analyze; Python checks the links of docs/.
TEST_PACKAGES=(prometheus prometheus-alertmanager systemd curl python3)

usage() {
    echo "usage: $0 run|test [--yes] [--allow-root]" >&2
    echo "       $0 package|piuparts|screenshot|bench|fuzz [--yes] [ARGS]" >&2
    exit 2
}

command=
assume_yes=0
allow_root=0
extra_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    run | test | package | piuparts | screenshot | bench | fuzz) [ -z "$command" ] || usage; command=$1 ;;
    --yes | -y) assume_yes=1 ;;
    --allow-root) allow_root=1 ;;
    --) shift; extra_args=("$@"); break ;;
    *)
        # The extras pass their own arguments on.
        [ "$command" = bench ] || [ "$command" = fuzz ] || usage
        extra_args+=("$1")
        ;;
    esac
    shift
done
[ -n "$command" ] || usage

# Asking needs someone to answer: a terminal on both ends, and not CI.
can_ask() {
    [ "$assume_yes" -eq 0 ] && [ -z "${CI:-}" ] && [ -t 0 ] && [ -t 1 ]
}

install_missing_packages() {
    local missing=()
    for package in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "These Debian packages are missing and will be installed with apt-get:"
    printf '  %s\n' "${missing[@]}"
    if can_ask; then
        local answer
        read -r -p "Install them now? [y/N] " answer
        case "$answer" in
        [yY] | [yY][eE][sS]) ;;
        *)
            echo "Nothing installed. Install them yourself, or run again with --yes." >&2
            exit 1
            ;;
        esac
    fi
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    # sudo resets the environment: the front end goes on apt-get's own command line.
    local frontend="DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-noninteractive}"
    "${sudo[@]}" env "$frontend" apt-get update -q
    "${sudo[@]}" env "$frontend" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

refuse_root_window() {
    if [ "$(id -u)" -eq 0 ] && [ "$allow_root" -eq 0 ]; then
        cat >&2 <<'MSG'
Refusing to build and start Ostrel_Utility as root: a desktop program has no
need of root, and the build folder would belong to root. Run this as your own
user (it uses sudo only to install packages), or add --allow-root.
MSG
        exit 1
    fi
}

job_count() { nproc 2>/dev/null || echo 2; }

configure_release() {
    cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BUILD_TESTS=OFF
}

run_program() {
    configure_release
    cmake --build build/run --target Ostrel_Utility ostrel-cli ostrel-cli-man ostrel-monitord -j "$(job_count)"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
        cat >&2 <<'MSG'
Ostrel_Utility is built, but there is no display to show its window on.
  - Run this command again from a terminal inside your desktop session, or
  - connect with display forwarding (ssh -X), or
  - start it on a virtual display: xvfb-run build/run/Ostrel_Utility
The program itself is build/run/Ostrel_Utility; the command line,
build/run/ostrel-cli, and the monitoring daemon, build/run/ostrel-monitord, need no display.
MSG
        exit 1
    fi
    exec build/run/Ostrel_Utility
}

# The test command's steps: each names itself, and the run ends with one
# verdict line, PASSED or the step that FAILED and where its output is.
current_step=
failure_hint=
step() {
    current_step=$1
    failure_hint=${2:-}
    echo "==> $current_step"
}
say_verdict() {
    local status=$?
    [ "$status" -eq 0 ] && return
    echo "./setup.sh test: FAILED at \"$current_step\" (exit status $status)${failure_hint:+; $failure_hint}"
}

# Runs a build folder's tests. When some fail, the last lines of what each
# said follow ctest's summary, where the end of a long log shows them.
run_ctest() {
    local dir=$1
    shift
    # ctest leaves the list of an earlier run's failures in place.
    rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
    (cd "$dir" && env "$@" ctest --output-on-failure -j "$(job_count)") && return 0
    local status=$?
    recap_failed_tests "$dir/Testing/Temporary"
    return "$status"
}
recap_failed_tests() {
    local failed=$1/LastTestsFailed.log log=$1/LastTest.log
    [ -f "$failed" ] && [ -f "$log" ] || return 0
    local number name
    head -n 5 "$failed" | while IFS=: read -r number name; do
        echo "---- $name: the last lines of its output"
        awk -v number="$number" -v name="$name" '
            !inside && index($0, number "/") == 1 && substr($0, index($0, " Testing: ") + 10) == name { inside = 1; next }
            inside && $0 == "<end of output>" { exit }
            inside && output { print }
            inside && $0 == "Output:" { getline; output = 1 }' "$log" | tail -n 25
    done
}

run_tests() {
    local started=$SECONDS
    trap say_verdict EXIT
    # The sanitizer builds link with lld: their test programs, heavy with
    # debug information, link several times faster than with ld.bfd. The
    # release build keeps the system's linker.
    local lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld)
    step "configure and build with AddressSanitizer and UBSan (build/test)"
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_WERROR=ON "${lld[@]}"
    cmake --build build/test -j "$(job_count)"
    step "tests under AddressSanitizer and UBSan" "ctest's output above, all of it in build/test/Testing/Temporary/LastTest.log"
    run_ctest build/test QT_QPA_PLATFORM=offscreen

    # Again under ThreadSanitizer: the simulated device, whose thread calls
    # back, ostrel-cli, the window's tests and the end-to-end runs
    # (suppressions for Qt's own hand-off in tests/tsan.supp).
    step "configure and build with ThreadSanitizer (build/tsan)"
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_TSAN=ON -DOSTREL_WERROR=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${lld[@]}"
    cmake --build build/tsan -j "$(job_count)"
    step "tests under ThreadSanitizer" "ctest's output above, all of it in build/tsan/Testing/Temporary/LastTest.log"
    run_ctest build/tsan

    # The release build as `run` makes it: Debian's hardening, fortified, and
    # libraries searched only beside the program.
    step "release build with hardening (build/run)"
    configure_release
    # What the package ships; the benchmarks and tools were built with the tests.
    cmake --build build/run --target Ostrel_Utility ostrel-cli ostrel-cli-man ostrel-monitord ostrel ostrel_recorder \
        ostrel-missing-library \
        -j "$(job_count)"
    step "hardening check of the release build"
    tests/hardening/check_binaries.sh build/run --fortify

    # A short fuzz run of each parser; the long runs are ./setup.sh fuzz.
    step "short fuzz runs" "the fuzzers' output is in build/fuzz/fuzz.log, inputs that broke a parser in build/fuzz/findings/"
    run_fuzzers 30

    trap - EXIT
    local took=$((SECONDS - started))
    echo "./setup.sh test: PASSED (every step) in $((took / 60)) min $((took % 60)) s"
}

# Runs each fuzz target for the given seconds on its corpus (kept in
# build/fuzz/corpus, seeded from the shipped files); a finding fails the run
# and leaves its input in build/fuzz/findings. libFuzzer's own output, many
# lines a second, goes to build/fuzz/fuzz.log; one line per target here.
run_fuzzers() {
    local seconds="$1" log=build/fuzz/fuzz.log
    CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build/fuzz -j "$(job_count)"
    mkdir -p build/fuzz/corpus/scenario build/fuzz/corpus/flash build/fuzz/corpus/recording build/fuzz/corpus/config \
        build/fuzz/findings
    # As many fuzzers at once as there are cores, each with a log of its own,
    # gathered into one afterwards.
    local targets=(
        "scenario -dict=fuzz/scenario.dict build/fuzz/corpus/scenario scenarios tests/e2e"
        "flash -dict=fuzz/flash.dict build/fuzz/corpus/flash fuzz/seeds/flash"
        "recording -dict=fuzz/recording.dict build/fuzz/corpus/recording fuzz/seeds/recording"
        "config -dict=fuzz/config.dict build/fuzz/corpus/config fuzz/seeds/config"
    )
    local job failed=0 running=0
    for job in "${targets[@]}"; do
        if [ "$running" -ge "$(job_count)" ]; then
            wait -n || failed=1
            running=$((running - 1))
        fi
        # The job's words: a name, then libFuzzer's arguments.
        # shellcheck disable=SC2086
        run_fuzzer $job -max_total_time="$seconds" &
        running=$((running + 1))
    done
    while [ "$running" -gt 0 ]; do
        wait -n || failed=1
        running=$((running - 1))
    done
    for job in "${targets[@]}"; do
        cat "build/fuzz/fuzz_${job%% *}.log"
    done >"$log"
    return "$failed"
}
run_fuzzer() {
    local name="$1" log="build/fuzz/fuzz_$1.log"
    shift
    echo "--- fuzz_$name $*" >"$log"
    if ! "build/fuzz/fuzz_$name" -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ "$@" >>"$log" 2>&1; then
        echo "fuzz_$name failed; its last lines (all of it in build/fuzz/fuzz.log, the input in build/fuzz/findings/):" >&2
        tail -n 25 "$log" >&2
        return 1
    fi
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    echo "fuzz_$name: ${runs:-?} inputs, no finding (output in build/fuzz/fuzz.log)"
}

make_screenshot() {
    configure_release
    cmake --build build/run --target screenshot -j "$(job_count)"
}

run_bench() {
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF
    cmake --build build/bench --target ostrel-bench -j "$(job_count)"
    build/bench/ostrel-bench "$@"
    build/bench/ostrel-monitord-bench
    python3 bench/monitord_flood.py build/bench/ostrel-monitord .
    python3 bench/fleet_agent.py build/bench/ostrel-monitord .
}

build_package() {
    cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_BUILD_TESTS=OFF \
        -DCMAKE_INSTALL_PREFIX=/usr
    cmake --build build/package -j "$(job_count)"
    rm -f build/package/*.deb
    (cd build/package && cpack -G DEB)
    local deb
    deb=$(ls build/package/*.deb)
    # Errors fail the step; warnings and infos are shown.
    lintian --display-info "$deb"
    echo "Package: $deb"
}

# piuparts on the package, in a chroot of this machine's Debian release: the
# install and purge test, then the upgrade test from the same build one
# version earlier (a repository of its own in build/piuparts/repo). The
# scripts in tests/piuparts stand in for a running systemd and check what
# the maintainer scripts asked of it. The chroot's base, made by debootstrap
# from PIUPARTS_MIRROR (default deb.debian.org), is kept for the next run in
# build/piuparts/; delete it to start afresh.
run_piuparts() {
    local dir=build/piuparts deb release version
    deb=$(ls build/package/*.deb)
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    version=$(dpkg-deb -f "$deb" Version)
    rm -rf "$dir/repo" "$dir/earlier"
    mkdir -p "$dir/repo"
    dpkg-deb -R "$deb" "$dir/earlier"
    sed -i "s/^Version: .*/Version: $version~earlier/" "$dir/earlier/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$dir/earlier" "$dir/repo/ostrel-utility_${version}~earlier.deb" >/dev/null
    rm -rf "$dir/earlier"
    (cd "$dir/repo" && dpkg-scanpackages . >Packages 2>/dev/null)
    local repo base
    repo=$(realpath "$dir/repo")
    base=$(realpath "$dir")/$release.tgz
    local chroot=(-b "$base")
    [ -f "$base" ] || chroot=(-s "$base")
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" piuparts -d "$release" -m "${PIUPARTS_MIRROR:-http://deb.debian.org/debian}" "${chroot[@]}" \
        --bindmount="$repo" --extra-repo="deb [trusted=yes] file://$repo ./" \
        --scriptsdir="$(realpath tests/piuparts)" -l "$dir/piuparts.log" "$deb"
    echo "piuparts passed; its log is $dir/piuparts.log"
}

case "$command" in
run)
    refuse_root_window
    install_missing_packages
    run_program
    ;;
test)
    PACKAGES+=("${FUZZ_PACKAGES[@]}" "${A11Y_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
    install_missing_packages
    run_tests
    ;;
package)
    PACKAGES+=("${PACKAGE_TOOLS[@]}")
    install_missing_packages
    build_package
    ;;
piuparts)
    PACKAGES+=("${PACKAGE_TOOLS[@]}" "${PIUPARTS_PACKAGES[@]}")
    install_missing_packages
    build_package
    run_piuparts
    ;;
screenshot)
    install_missing_packages
    make_screenshot
    ;;
bench)
    install_missing_packages
    run_bench ${extra_args[@]+"${extra_args[@]}"}
    ;;
fuzz)
    seconds="${extra_args[0]:-300}"
    if [ ${#extra_args[@]} -gt 1 ] || ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
        echo "usage: $0 fuzz [seconds]" >&2
        exit 2
    fi
    PACKAGES+=("${FUZZ_PACKAGES[@]}")
    install_missing_packages
    run_fuzzers "$seconds"
    ;;
esac
