#!/usr/bin/env bash
# scripts/with-display: run as root on a /tmp without the X sockets' folder, it makes that folder as
# X servers expect it (1777); killed with SIGTERM or SIGKILL while its command runs, it leaves no
# Xvfb, no command and no temporary file of that run behind.
# Usage: WithDisplay.sh SOURCE_DIR
set -euo pipefail

script=$1/scripts/with-display
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Alive: listed and not a zombie waiting for its parent.
alive() {
    local state
    state=$(awk '{ sub(/^.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# A fresh /tmp of its own (root only: a private mount namespace).
if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
    mode=$(unshare --mount --propagation private bash -c \
        'mount -t tmpfs tmpfs /tmp && bash "$1" true && stat -c %a /tmp/.X11-unix' _ "$script") ||
        fail "with-display on a fresh /tmp failed"
    [ "$mode" = 1777 ] || fail "the sockets' folder made on a fresh /tmp has mode '$mode', not 1777"
else
    echo "SKIP: a fresh /tmp needs root"
fi

# <signal sent to with-display>
for signal in TERM KILL; do
    temporary=$work/tmp-$signal
    mkdir "$temporary"
    ready=$work/ready-$signal
    mkfifo "$ready"
    # Every process of the run inherits descriptor 9: the reader sees the end once all are gone.
    TMPDIR=$temporary bash "$script" bash -c 'echo "$$ ${DISPLAY#:}" >&9; exec sleep 100000' 9>"$ready" &
    started=$!
    exec {events}<"$ready"
    read -r command display <&"$events" || { fail "[$signal] the command did not start"; continue; }
    xvfb=$(ps --ppid "$started" -o pid=,comm= | awk '$2 == "Xvfb" { print $1 }')
    [ -n "$xvfb" ] || fail "[$signal] no Xvfb among the children of with-display"
    kill -s "$signal" "$started"
    wait "$started" || true
    # Bounded, so that a run that leaves processes behind fails here rather than at CTest's timeout.
    if ! timeout 60 cat <&"$events" >/dev/null; then
        fail "[$signal] processes of the run still hold its descriptor 60 s after the kill"
        # This run's own leftovers only, known by the numbers read above.
        kill -KILL "$command" ${xvfb:+"$xvfb"} 2>/dev/null || true
    fi
    exec {events}<&-
    alive "$command" && fail "[$signal] the command $command is still running"
    [ -z "$xvfb" ] || ! alive "$xvfb" || fail "[$signal] Xvfb $xvfb is still running"
    # Another server may take the number afterwards: only a lock naming this run's Xvfb counts.
    if [ -n "$xvfb" ] && [ -f "/tmp/.X$display-lock" ] && [ "$(tr -d ' \n' <"/tmp/.X$display-lock")" = "$xvfb" ]; then
        fail "[$signal] Xvfb's lock file /tmp/.X$display-lock was left"
    fi
    left=$(find "$temporary" -mindepth 1)
    [ -z "$left" ] || fail "[$signal] temporary files left: $left"
done

[ "$failures" -eq 0 ] || exit 1
echo "with-display: passed"
