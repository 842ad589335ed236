# Sourced by the smoke scripts: a private work folder, removed at exit together
# with the program if it still runs (its pid in $pid), and the environment of a
# headless run on the simulated device.
workdir=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=offscreen
export OSTREL_SIM_FLASH="$workdir/flash"
export XDG_RUNTIME_DIR="$workdir"
