#!/usr/bin/env bash
# The desktop entries and the AppStream metadata pass their validators with
# nothing to report: no error, no warning, no hint.
set -u
dir=${1:?usage: validate_desktop.sh <folder with the generated files>}
have_desktop=$(command -v desktop-file-validate || true)
have_appstream=$(command -v appstreamcli || true)
if [ -z "$have_desktop" ] && [ -z "$have_appstream" ]; then
    echo "neither desktop-file-validate nor appstreamcli is installed" >&2
    exit 77
fi
failed=0
shopt -s nullglob
entries=("$dir"/*.desktop)
metainfo=("$dir"/*.metainfo.xml)
if [ ${#entries[@]} -ne 2 ] || [ ${#metainfo[@]} -ne 1 ]; then
    echo "expected two desktop entries and one metainfo file in $dir" >&2
    exit 1
fi

if [ -n "$have_desktop" ]; then
    for entry in "${entries[@]}"; do
        if ! out=$(desktop-file-validate "$entry" 2>&1) || [ -n "$out" ]; then
            echo "desktop-file-validate $entry:" >&2; echo "$out" >&2; failed=1
        fi
    done
fi
if [ -n "$have_appstream" ]; then
    # Infos are advice; warnings and errors are not accepted.
    if ! out=$(appstreamcli validate --no-net "${metainfo[0]}" 2>&1) \
        || grep -qE '^(W|E):' <<<"$out"; then
        echo "appstreamcli validate ${metainfo[0]}:" >&2; echo "$out" >&2; failed=1
    fi
fi
exit $failed
