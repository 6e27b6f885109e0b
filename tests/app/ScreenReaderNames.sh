#!/usr/bin/env bash
# What a screen reader announces in the real executable: a private X display (Xvfb) and a private D-Bus
# session, in which the accessibility bus and its registry start on demand; ScreenReaderNames.py reads
# the windows through AT-SPI. Everything started here ends with the session or by its PID.
# Usage: ScreenReaderNames.sh EXECUTABLE SOURCE_DIR
set -euo pipefail

exe=$1 source=$2

if [ -z "${SCREEN_READER_INNER:-}" ]; then
    # Xvfb takes the first free display itself (-displayfd): no race with other displays starting now.
    work=$(mktemp -d)
    Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
    for _ in $(seq 300); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ ! -s "$work/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY SCREEN_READER_INNER=1
    rc=0
    dbus-run-session -- bash "$0" "$@" || rc=$?
    exit "$rc"
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d) # private (0700) runtime folder, as a desktop session has
    export XDG_RUNTIME_DIR
fi
# Debian's Python, which has the AT-SPI bindings, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$source/tests/app/ScreenReaderNames.py" "$exe"
