#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a package would
# carry: the simulated libostrel.so only in its private folder, programs that
# do not lead the loader there, start scripts that answer without any device
# library, a working simulator launcher, and desktop entry, metainfo and icons
# under one application ID.
set -u
usage="usage: check_layout.sh <cmake> <build folder> <install prefix> <trap library>"
cmake=${1:?$usage}
build=${2:?$usage}
prefix=${3:?$usage}
# A libostrel.so whose every function ends the process with status 99.
trap_library=${4:?$usage}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failed=0
fail() { echo "$*" >&2; failed=1; }

if ! DESTDIR="$stage" "$cmake" --install "$build" >"$stage/install.log" 2>&1; then
    cat "$stage/install.log" >&2; exit 1
fi
root=$stage$prefix

# The simulated library: present, and only in a private folder of the package.
mapfile -t libraries < <(find "$stage" -name 'libostrel.so*')
[ ${#libraries[@]} -gt 0 ] || fail "no libostrel.so installed"
for library in "${libraries[@]}"; do
    case $library in
    */ostrel-utility/simulator/libostrel.so) ;;
    */ostrel-utility/recorder/libostrel.so) ;;
    *) fail "libostrel.so outside the simulator's private folder: ${library#"$stage"}" ;;
    esac
done

# The system's path holds start scripts; the programs live in the private folder.
private=$(dirname "$(find "$root" -path '*/ostrel-utility/simulator/libostrel.so' | head -n1)")/..
simulator=$private/simulator/libostrel.so
for name in Ostrel_Utility ostrel-cli ostrel-monitord; do
    [ -x "$private/$name" ] || fail "$name is not installed in the private folder"
    head -c2 "$root/bin/$name" 2>/dev/null | grep -q '^#!' || fail "bin/$name is not a start script"
done

# No RUNPATH may lead to the simulator: it would hide the maker's library.
for program in "$private/Ostrel_Utility" "$private/ostrel-cli" "$private/ostrel-monitord"; do
    [ -e "$program" ] || continue
    if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -q 'ostrel-utility\|simulator'; then
        fail "$(basename "$program") has a RUNPATH into the simulator's folder"
    fi
done

# The scripts name their folders by absolute path: point them into the staging folder.
for script in "$root"/bin/*; do
    head -c2 "$script" | grep -q '^#!' && sed -i "s#$prefix/#$root/#g" "$script"
done

# check STATUS STREAM TEXT PROGRAM ARGUMENT...: runs a start script with no
# device library anywhere but in the package and no display; the exit status,
# and a text on standard output (out) or error (err).
check() {
    local expected=$1 stream=$2 text=$3
    shift 3
    run_line="$*"
    env -u LD_LIBRARY_PATH -u LD_PRELOAD -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        timeout 20 "$root/bin/$1" "${@:2}" >"$stage/out" 2>"$stage/err"
    status=$?
    expect "$expected" "$stream" "$text"
}
# expect STATUS STREAM TEXT: the same for the last run.
expect() {
    [ "$status" -eq "$1" ] || fail "$run_line: exit status $status, expected $1: $(cat "$stage/err")"
    grep -qF -- "$3" "$stage/$2" || fail "$run_line: no '$3' on standard $2: $(cat "$stage/$2")"
}

if LC_ALL=C ldconfig -p 2>/dev/null | grep -q 'libostrel\.so '; then
    echo "the system has a libostrel.so of its own: the runs without a device library are left out" >&2
else
    # --help and --version load the program on a library that ends the process
    # at the first device call: they answer, and call nothing.
    cp "$simulator" "$stage/simulator.so"
    cp "$trap_library" "$simulator"
    check 0 out "Ostrel_Utility 1.0.0.1" Ostrel_Utility --version
    check 0 out "Usage: Ostrel_Utility" Ostrel_Utility --help
    check 0 out "ostrel-cli 1.0.0.1" ostrel-cli --version
    check 0 out "Exit status:" ostrel-cli --help
    check 0 out "watchdog_interval" ostrel-cli set -h
    check 0 out "--since" ostrel-cli --json events --help
    cp "$stage/simulator.so" "$simulator"

    # Anything else says what is missing and how to go on, once.
    missing="the device library libostrel.so is not installed"
    check 3 err "ostrel-cli: $missing, so ostrel-cli cannot" ostrel-cli info
    expect 3 err "ostrel-cli --simulated"
    [ "$(grep -c "$missing" "$stage/err")" -eq 1 ] || fail "ostrel-cli info: the message is not said once"
    [ -s "$stage/out" ] && fail "ostrel-cli info: wrote to standard output: $(cat "$stage/out")"
    check 3 out '"exit_code": 3' ostrel-cli --json get watchdog
    expect 3 err "README.Debian"
    # After "--" a --help is an argument, not a question.
    check 3 err "$missing" ostrel-cli set -- --help
    # The window, with no display: on standard error, exit status 1.
    check 1 err "Ostrel_Utility: $missing" Ostrel_Utility
    expect 1 err "Ostrel_Utility --simulated"

    # --simulated runs on the package's simulator, as does the simulator launcher.
    check 0 out "bios_version        OSTREL-SIM" ostrel-cli --simulated info
    check 0 out "Ostrel_Utility 1.0.0.1" ostrel-utility-simulated --version
    # A preloaded library counts as found and takes the calls (the sanitizer's
    # runtime need not come first for it).
    run_line="LD_PRELOAD=simulator ostrel-cli info"
    env -u LD_LIBRARY_PATH LD_PRELOAD="$simulator" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        timeout 20 "$root/bin/ostrel-cli" info >"$stage/out" 2>"$stage/err"
    status=$?
    expect 0 out "bios_version        OSTREL-SIM"
fi
[ -x "$root/bin/ostrel-utility-simulated" ] || fail "bin/ostrel-utility-simulated missing"

# One application ID for metainfo, launchable, desktop entry and icon.
shopt -s nullglob
metainfo=("$root"/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ]; then
    fail "expected one metainfo file, found ${#metainfo[@]}"
else
    id=$(basename "${metainfo[0]}" .metainfo.xml)
    [[ $id =~ ^[a-z][a-z0-9_]*(\.[a-z][a-z0-9_]*){2,}$ ]] || fail "'$id' is no reverse-DNS ID"
    grep -q "<id>$id</id>" "${metainfo[0]}" || fail "metainfo <id> is not $id"
    grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${metainfo[0]}" \
        || fail "metainfo does not launch $id.desktop"
    entry=$root/share/applications/$id.desktop
    simulated=$root/share/applications/$id.simulated.desktop
    for desktop in "$entry" "$simulated"; do
        if [ ! -f "$desktop" ]; then
            fail "desktop entry ${desktop#"$root/"} missing"; continue
        fi
        grep -qx "Icon=$id" "$desktop" || fail "${desktop##*/}: icon is not $id"
        command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
        case $command in
        /*) [ -x "$stage$command" ] || fail "${desktop##*/}: Exec $command not installed" ;;
        *) [ -x "$root/bin/$command" ] || fail "${desktop##*/}: Exec $command not installed" ;;
        esac
    done
    grep -qx 'Name=Ostrel_Utility (simulated device)' "$simulated" 2>/dev/null \
        || fail "the simulated entry is not named 'Ostrel_Utility (simulated device)'"
    grep -q 'ostrel-utility-simulated' "$simulated" 2>/dev/null || fail "the simulated entry does not use the launcher"
    for size in 16 24 32 48 64 128 256; do
        [ -f "$root/share/icons/hicolor/${size}x$size/apps/$id.png" ] || fail "no ${size}x$size icon named $id"
    done
    [ -f "$root/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon named $id"
    if command -v appstreamcli >/dev/null; then
        out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"
    fi
fi

# Documents a Debian package must carry.
doc=$root/share/doc/ostrel-utility
head -n1 "$doc/copyright" 2>/dev/null | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "no machine-readable copyright file"
for page in Ostrel_Utility.1.gz ostrel-utility-simulated.1.gz; do
    gzip -t "$root/share/man/man1/$page" 2>/dev/null || fail "manual page $page missing or damaged"
done
if [ -e "$root/bin/ostrel-cli" ]; then
    [ -f "$root/share/man/man1/ostrel-cli.1.gz" ] || fail "ostrel-cli is installed without its manual page"
fi

# The monitoring daemon: its unit, its configuration where dpkg keeps it as a
# conffile, the example hooks ready to copy (executable, not in the hooks
# folder, so none runs on install) and its manual pages.
if [ -e "$root/bin/ostrel-monitord" ]; then
    # GNUInstallDirs: /etc for the /usr prefix, <prefix>/etc for any other.
    etc=$root/etc
    [ "$prefix" = /usr ] && etc=$stage/etc
    [ -f "$stage/lib/systemd/system/ostrel-monitord.service" ] || fail "ostrel-monitord.service missing"
    [ -f "$etc/ostrel-utility/monitord.toml" ] || fail "ostrel-utility/monitord.toml missing"
    env -u LD_LIBRARY_PATH "$root/bin/ostrel-monitord" --simulated --check-config --config "$etc/ostrel-utility/monitord.toml" >/dev/null 2>&1 \
        || fail "the installed configuration does not pass --check-config"
    if ! LC_ALL=C ldconfig -p 2>/dev/null | grep -q 'libostrel\.so '; then
        # Checking the configuration makes no device call: it answers on the
        # library that ends the process at the first one.
        cp "$simulator" "$stage/simulator.so"
        cp "$trap_library" "$simulator"
        check 0 out "monitord.toml: valid" ostrel-monitord --check-config --config "$etc/ostrel-utility/monitord.toml"
        echo 'listen_port = 0' >"$stage/bad.toml"
        check 2 err "bad.toml:1:15: listen_port must be 1 to 65535" ostrel-monitord --config "$stage/bad.toml" --check-config
        cp "$stage/simulator.so" "$simulator"
        check 3 err "ostrel-monitord: the device library libostrel.so is not installed" ostrel-monitord
    fi
    [ -d "$etc/ostrel-utility/hooks.d" ] || fail "the hooks folder is missing"
    [ -z "$(ls -A "$etc/ostrel-utility/hooks.d" 2>/dev/null)" ] || fail "a hook is enabled on install"
    for hook in 10-log-to-syslog 90-shutdown-on-low-voltage; do
        [ -x "$doc/examples/hooks/$hook" ] || fail "example hook $hook missing or not executable"
    done
    gzip -t "$root/share/man/man8/ostrel-monitord.8.gz" 2>/dev/null || fail "ostrel-monitord's manual page missing"
    gzip -t "$root/share/man/man5/ostrel-monitord.toml.5.gz" 2>/dev/null \
        || fail "the manual page of ostrel-monitord's configuration file missing"
fi

[ $failed -eq 0 ] && echo "installed layout is sound"
exit $failed
