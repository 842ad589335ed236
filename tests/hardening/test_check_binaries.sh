#!/usr/bin/env bash
# The binary check itself: a tiny program built with the full hardening passes,
# the same program with an executable stack fails and is named.
#
#   test_check_binaries.sh <C compiler>
set -u
cc=${1:?usage: test_check_binaries.sh <C compiler>}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/tiny.c" <<'SOURCE'
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv)
{
    char name[64];
    strncpy(name, argv[0], sizeof name - 1);
    name[sizeof name - 1] = 0;
    return printf("%s %d\n", name, argc) < 0;
}
SOURCE

build() { # folder, extra linker flag
    mkdir -p "$work/$1"
    "$cc" -O2 -fPIE -pie -fstack-protector-all -Wl,-z,relro,-z,now,"$2" -o "$work/$1/tiny" "$work/tiny.c" || exit 2
}
build plain -z,noexecstack
build execstack -z,execstack

"$here/check_binaries.sh" "$work/plain" || { echo "a hardened program was refused"; exit 1; }
if out=$("$here/check_binaries.sh" "$work/execstack" 2>&1); then
    echo "an executable stack passed: $out"
    exit 1
fi
grep -q "executable stack" <<<"$out" || { echo "the refusal does not name the executable stack: $out"; exit 1; }
echo "the check refuses an executable stack"
