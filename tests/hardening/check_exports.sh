#!/usr/bin/env bash
# Fails when a device library exports a name of our own code beyond its
# interface: the recorder and the simulated library stand where the maker's
# library stands, so only the device functions (and, for the simulator, its
# control class for the tests) may leave them. So do a vtable, a type's name
# or a unique object that carries a type of ours, such as a thread's state:
# another library's would stand in for it. (A weak library function made for
# a type of ours, such as an allocator's comparison, is the same code in
# either and is let be.)
#
#   check_exports.sh <library> [<allowed pattern>]
set -u
library=${1:?usage: check_exports.sh <library> [<allowed pattern>]}
allowed=${2:-^$}
command -v nm >/dev/null || { echo "nm is missing (Debian package binutils)" >&2; exit 2; }
exported=$(nm -DC --defined-only "$library") || exit 2
names='(ostrel|rec|sim|cli|monitord)::'
ours=$(grep -E "^[0-9a-f]* ([A-Za-z] $names|[Vu] .*$names)" <<<"$exported" | grep -Ev -- "$allowed")
if [ -n "$ours" ]; then
    echo "$library exports our own names beyond its interface:" >&2
    echo "$ours" >&2
    exit 1
fi
# The device functions themselves must be there.
grep -Eq ' T GetSupplyVoltage$' <<<"$exported" || { echo "$library does not export the device functions" >&2; exit 1; }
