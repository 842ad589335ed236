#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a package would
# carry: the simulated libostrel.so only in its private folder, a program that
# does not lead the loader there, a working simulator launcher, and desktop
# entry, metainfo and icons under one application ID.
set -u
usage="usage: check_layout.sh <cmake> <build folder> <install prefix>"
cmake=${1:?$usage}
build=${2:?$usage}
prefix=${3:?$usage}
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
    *) fail "libostrel.so outside the simulator's private folder: ${library#"$stage"}" ;;
    esac
done

# No RUNPATH may lead to the simulator: it would hide the maker's library.
for program in "$root/bin/Ostrel_Utility" "$root/bin/ostrel-cli"; do
    [ -e "$program" ] || continue
    if readelf -d "$program" | grep -E 'R(UN)?PATH' | grep -q 'ostrel-utility\|simulator'; then
        fail "$(basename "$program") has a RUNPATH into the simulator's folder"
    fi
done
[ -x "$root/bin/Ostrel_Utility" ] || fail "bin/Ostrel_Utility missing"

# The launcher puts the simulator's folder first and starts the program. Its
# paths are absolute, so run a copy that points into the staging folder.
launcher=$root/bin/ostrel-utility-simulated
if [ -x "$launcher" ]; then
    sed "s#\"$prefix/#\"$root/#g" "$launcher" >"$stage/launcher"
    chmod +x "$stage/launcher"
    if ! out=$(env -u LD_LIBRARY_PATH -u QT_QPA_PLATFORM -u DISPLAY "$stage/launcher" --version 2>&1) \
        || [ "$out" != "Ostrel_Utility 1.0.0.1" ]; then
        fail "the simulator launcher did not start the program: $out"
    fi
    folder=$(sed -n 's/^LD_LIBRARY_PATH="\([^"$]*\)[$"].*/\1/p' "$launcher")
    [ -e "$stage$folder/libostrel.so" ] || fail "the launcher's library folder '$folder' holds no libostrel.so"
else
    fail "bin/ostrel-utility-simulated missing"
fi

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

[ $failed -eq 0 ] && echo "installed layout is sound"
exit $failed
