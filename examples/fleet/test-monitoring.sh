#!/usr/bin/env bash
# Runs monitoring.yml on this host with Ansible's local connection, writing
# into a staging tree instead of /, with the packages left out and systemctl
# replaced by a stand-in on PATH that keeps each unit's state in files and
# records every call. Checked: every key of the shipped monitord.toml comes
# out as written there; a second run changes nothing; a bad value is refused
# by the check and leaves the file and the service alone; a changed value
# reloads the daemon, a changed port restarts it; hooks land 0755.
set -euo pipefail
daemon=$(realpath "${1:?usage: test-monitoring.sh <ostrel-monitord>}")
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
promtool=$(command -v promtool) || { echo "no promtool: the agent's configuration cannot be checked"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
root=$work/root state=$work/systemd

export ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_PIPELINING=1 ANSIBLE_STDOUT_CALLBACK=default TMPDIR="$work"
# The Python that runs ansible-playbook, not a wrapper of some version manager's that starts slowly.
ANSIBLE_PYTHON_INTERPRETER=$(sed -n '1s/^#! *\([^ ]*\).*/\1/p' "$(command -v ansible-playbook)")
[ -x "$ANSIBLE_PYTHON_INTERPRETER" ] || ANSIBLE_PYTHON_INTERPRETER=$(command -v python3)
export ANSIBLE_PYTHON_INTERPRETER
# Becoming root from another user leaves Ansible's temporary files below a
# folder of that user's: here, one that is not root's.
mkdir -p "$work/admin"
if [ "$(id -u)" = 0 ]; then chown 65534:65534 "$work/admin"; fi
export ANSIBLE_REMOTE_TEMP="$work/admin/.ansible/tmp"

mkdir -p "$work/bin" "$state" "$work/hooks"
cat >"$work/bin/systemctl" <<'STUB'
#!/usr/bin/env bash
# systemctl's part that the role uses: a unit is enabled or active while its file is there.
echo "$*" >>"$SYSTEMCTL_STATE/calls"
words=()
for arg; do [[ $arg == -* ]] || words+=("$arg"); done
verb=${words[0]:-} unit=${words[1]:-}
file=
for dir in "$SYSTEMCTL_ROOT/etc/systemd/system" "$SYSTEMCTL_ROOT/lib/systemd/system"; do
    [ -e "$dir/$unit" ] && { file=$dir/$unit; break; }
done
known() { [ -n "$file" ] || { echo "Unit $unit not found." >&2; exit 5; }; }
loaded() { # a unit file or drop-in changed since the last daemon-reload is not what systemd runs
    known
    for part in "$file" "$SYSTEMCTL_ROOT/etc/systemd/system/$unit.d"/*.conf; do
        [ ! "$part" -nt "$SYSTEMCTL_STATE/daemon-reload" ] || { echo "$unit changed on disk: daemon-reload first" >&2; exit 1; }
    done
}
case $verb in
daemon-reload) touch "$SYSTEMCTL_STATE/daemon-reload" ;;
show)
    if [ -n "$file" ]; then echo LoadState=loaded; else echo LoadState=not-found; fi
    if [ -e "$SYSTEMCTL_STATE/$unit.active" ]; then echo ActiveState=active; else echo ActiveState=inactive; fi ;;
is-enabled)
    known
    if [ -e "$SYSTEMCTL_STATE/$unit.enabled" ]; then echo enabled; else echo disabled; exit 1; fi ;;
enable) known; touch "$SYSTEMCTL_STATE/$unit.enabled" ;;
disable) known; rm -f "$SYSTEMCTL_STATE/$unit.enabled" ;;
start | restart) loaded; touch "$SYSTEMCTL_STATE/$unit.active" ;;
stop) rm -f "$SYSTEMCTL_STATE/$unit.active" ;;
reload)
    loaded
    [ -e "$SYSTEMCTL_STATE/$unit.active" ] || { echo "$unit is not active, cannot reload." >&2; exit 1; } ;;
*) echo "systemctl stand-in: $verb is not known" >&2; exit 1 ;;
esac
STUB
chmod 0755 "$work/bin/systemctl"
export PATH="$work/bin:$PATH" SYSTEMCTL_STATE="$state" SYSTEMCTL_ROOT="$root"

# As the packages leave it: the daemon's unit and folders there, Debian's Prometheus server enabled and running.
mkdir -p "$root/lib/systemd/system" "$root/etc/systemd/system" "$root/etc/ostrel-utility/hooks.d" "$root/etc/prometheus"
cp "$source_dir/packaging/ostrel-monitord.service" "$root/lib/systemd/system/"
printf '[Service]\nExecStart=/usr/bin/prometheus\n' >"$root/lib/systemd/system/prometheus.service"
touch "$state/prometheus.service.enabled" "$state/prometheus.service.active" "$state/daemon-reload"
# The controller's copy need not be executable.
install -m 0600 "$source_dir/packaging/hooks/10-log-to-syslog" "$work/hooks/"
owner=$(id -un) group=$(id -gn)

cat >inventory.yml <<INVENTORY
all:
  vars:
    ansible_connection: local
    ansible_become: false
  children:
    fleet:
      hosts:
        unit-7:
          ostrel_root: $root
          ostrel_monitord_package_source: none
          ostrel_agent_package_source: none
          ostrel_monitord_program: $daemon
          ostrel_monitord_simulated: true
          ostrel_agent_promtool: $promtool
          ostrel_owner: $owner
          ostrel_group: $group
          ostrel_monitord_hooks: [$work/hooks/10-log-to-syslog]
          ostrel_agent_remote_write_url: https://centre.example.net/api/v1/write
          ostrel_agent_basic_auth: { username: unit-7, password_file: /etc/prometheus/remote-write-password }
INVENTORY

# Every key as the shipped file gives it (commented), as one JSON object of extra variables.
sed -n 's/^#\([a-z_]*\) = \(.*\)$/"ostrel_monitord_\1": \2/p' "$source_dir/packaging/monitord.toml" |
    paste -sd, | sed 's/^/{/; s/$/}/' >keys.json
grep -q '"ostrel_monitord_listen_port": 9078' keys.json

config=$root/etc/ostrel-utility/monitord.toml
fail() { echo "$*"; cat play.log; exit 1; }
# play [extra variables as JSON [options]]: one run; the systemctl calls that change something go to actions.
play() {
    local extra=${1-}
    : >"$state/calls"
    ansible-playbook -i inventory.yml -e @keys.json -e "${extra:-"{}"}" "${@:2}" "$here/monitoring.yml" >play.log 2>&1 &&
        status=0 || status=$?
    grep -Ev '^(show|is-enabled) ' "$state/calls" >actions || true
}
expect_recap() { grep -Eq "^unit-7 +: .*$1" play.log || fail "expected $1 in the recap:"; }
expect_actions() { # the systemctl calls that change something, in order
    printf '%s\n' "$@" | sed '/^$/d' >expected
    diff expected actions || fail "systemctl calls differ:"
}

play
[ "$status" = 0 ] || fail "the first run failed:"
expect_recap "failed=0"
# Each key exactly as the shipped file writes its default.
diff <(grep -v '^#' "$config") <(sed -n 's/^#\([a-z_]* = \)/\1/p' "$source_dir/packaging/monitord.toml") ||
    fail "monitord.toml does not hold the keys as shipped:"
expect_actions "daemon-reload" "enable ostrel-monitord.service" "start ostrel-monitord.service" \
    "disable prometheus.service" "stop prometheus.service" \
    "daemon-reload" "enable ostrel-prometheus-agent.service" "start ostrel-prometheus-agent.service" \
    "restart ostrel-monitord.service" "restart ostrel-prometheus-agent.service"
hook=$root/etc/ostrel-utility/hooks.d/10-log-to-syslog
[ "$(stat -c '%a %U' "$hook")" = "755 $owner" ] || fail "the hook is not 0755 $owner:"
[ "$(stat -c '%a %U' "$config")" = "644 $owner" ] || fail "monitord.toml is not 0644 $owner:"
grep -qx 'ExecStart=/usr/bin/ostrel-monitord --simulated --config /etc/ostrel-utility/monitord.toml' \
    "$root/etc/systemd/system/ostrel-monitord.service.d/simulated.conf" || fail "the daemon does not run on the simulated device:"

# The agent: agent.yml with this unit's endpoint and login, the unit label left to the environment.
agent=$root/etc/prometheus/ostrel-agent.yml unit=$root/etc/systemd/system/ostrel-prometheus-agent.service
"$promtool" check config --agent "$agent" >/dev/null
"$ANSIBLE_PYTHON_INTERPRETER" - "$source_dir/examples/fleet/monitoring/agent.yml" "$agent" <<'PY' || fail "the agent's configuration is not agent.yml's:"
import sys, yaml
shipped, written = (yaml.safe_load(open(p)) for p in sys.argv[1:])
write = written["remote_write"][0]
assert write.pop("url") == "https://centre.example.net/api/v1/write", write
assert write.pop("basic_auth") == {"username": "unit-7", "password_file": "/etc/prometheus/remote-write-password"}
shipped["remote_write"][0].pop("url")
assert written == shipped, (written, shipped)
assert written["global"]["external_labels"] == {"unit": "${UNIT_ID}"}
PY
grep -qx 'Environment=UNIT_ID=unit-7' "$unit" || fail "the agent's unit does not name unit-7:"
# systemd's own reading of the agent's unit, where systemd and Prometheus are at hand.
if command -v systemd-analyze >/dev/null && [ -x /usr/bin/prometheus ]; then
    systemd-analyze verify --man=no "$unit" >verify.log 2>&1 && [ ! -s verify.log ] ||
        { cat verify.log; fail "systemd-analyze verify finds fault with the agent's unit:"; }
fi
# The agent's command line as agent.yml's header gives it.
diff <(sed -n '/Start it with$/,/^# and UNIT_ID/p' "$source_dir/examples/fleet/monitoring/agent.yml" | grep -o -- '--[^ ]*' | sort) \
    <(sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | grep -o -- '--[^ ]*' | sort) || { cat "$unit"; fail "the agent's flags are not agent.yml's:"; }

play
expect_recap "changed=0 .*failed=0"
expect_actions

# Refused values: the check fails the task, the file stays as it was and nothing is reloaded.
# Only the configuration from here on (--tags config): the rest was shown above to change nothing.
cp -p "$config" before.toml
while read -r value reason; do
    play "{\"ostrel_monitord_poll_interval\": $value}" --tags config
    [ "$status" != 0 ] || fail "poll_interval = $value was taken:"
    expect_recap "failed=1"
    grep -q "failed to validate" play.log || fail "poll_interval = $value was not refused by the check:"
    grep -q "$reason" play.log || fail "poll_interval = $value: the daemon's reason is missing:"
    cmp -s before.toml "$config" || fail "poll_interval = $value changed monitord.toml:"
    expect_actions
    [ -z "$(find "$root/etc/ostrel-utility" -name '.monitord.toml.check.*')" ] || fail "the check left its copy:"
done <<'VALUES'
-1 poll_interval must be 0.1 to 3600 seconds
"fast" poll_interval must be a number
VALUES

play '{"ostrel_monitord_poll_interval": 5}' --tags config
expect_recap "failed=0"
grep -qx 'poll_interval = 5' "$config" || fail "poll_interval = 5 was not written:"
expect_actions "reload ostrel-monitord.service"

# A reload keeps the old port: a restart, and the agent follows the daemon.
play '{"ostrel_monitord_poll_interval": 5, "ostrel_monitord_listen_port": 9100}' --tags config
expect_recap "failed=0"
expect_actions "restart ostrel-monitord.service" "reload ostrel-prometheus-agent.service"
grep -q '127.0.0.1:9100' "$agent" || fail "the agent does not scrape port 9100:"
echo "fleet monitoring: installed once, then unchanged; bad values refused; reload and restart as needed"
