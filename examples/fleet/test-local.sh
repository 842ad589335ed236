#!/usr/bin/env bash
# Runs the fleet playbook on this host against three simulated units, each with
# a flash file of its own: a reference unit, unit-a on factory settings and
# unit-b that already holds the reference settings. Only unit-a may report a
# change, and --check must change nothing.
set -euo pipefail
cli=$(realpath "${1:?usage: test-local.sh <ostrel-cli>}")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote"
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_PIPELINING=1
export ANSIBLE_PYTHON_INTERPRETER="$(command -v python3)"
export ANSIBLE_STDOUT_CALLBACK=default TMPDIR="$work"

unit() { OSTREL_SIM_FLASH="$work/$1-flash" "$cli" "${@:2}" 2>/dev/null; }
tuned=(watchdog=Enable watchdog_interval=30 "delay_off_time=5 Mins" sim_card=1)
unit ref set "${tuned[@]}" --save >/dev/null
unit b set "${tuned[@]}" --save >/dev/null

cat >inventory.yml <<INVENTORY
all:
  vars:
    ansible_connection: local
    ostrel_cli: $cli
  children:
    reference:
      hosts:
        unit-ref: { ostrel_environment: { OSTREL_SIM_FLASH: $work/ref-flash } }
    fleet:
      hosts:
        unit-a: { ostrel_environment: { OSTREL_SIM_FLASH: $work/a-flash } }
        unit-b: { ostrel_environment: { OSTREL_SIM_FLASH: $work/b-flash } }
INVENTORY

play() { ansible-playbook -i inventory.yml -e "profile_store=$work/profiles" "$here/playbook.yml" "$@" >play.log 2>&1 || { cat play.log; exit 1; }; }
expect_changed() { # host count
    grep -Eq "^$1 +: .*changed=$2 .*failed=0" play.log || { echo "expected $1 changed=$2:"; cat play.log; exit 1; }
}

play --check
expect_changed unit-a 1
expect_changed unit-b 0
[ ! -e "$work/a-flash" ] || { echo "--check wrote unit-a's flash"; exit 1; }

play
expect_changed unit-ref 0
expect_changed unit-a 1
expect_changed unit-b 0
unit a get watchdog_interval sim_card | grep -q "SIM Card 2" || { echo "unit-a did not keep the settings"; exit 1; }
echo "fleet example: unit-a changed once, unit-b never"
