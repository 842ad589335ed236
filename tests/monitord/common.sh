# Helpers for the daemon's shell tests: a free port on 127.0.0.1, waiting
# for a condition with a bound, and stopping what a test started.

# start_test_folder: a private folder in $tmp, and at exit every process in
# $pids stopped and the folder removed.
start_test_folder() {
    tmp=$(mktemp -d)
    pids=()
    trap 'for pid in "${pids[@]}"; do stop "$pid"; done; rm -rf "$tmp"' EXIT
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_for() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# stop PID: TERM, then KILL after 5 s; the status of the process.
stop() {
    local pid=$1
    kill -TERM "$pid" 2> /dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
