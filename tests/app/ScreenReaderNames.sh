#!/usr/bin/env bash
# What a screen reader announces in the real executable: a private X display (scripts/with-display) and a
# private D-Bus session, in which the accessibility bus and its registry start on demand;
# ScreenReaderNames.py reads the windows through AT-SPI. Everything started here ends with the session.
# Usage: ScreenReaderNames.sh EXECUTABLE SOURCE_DIR
set -euo pipefail

exe=$1 source=$2

if [ -z "${SCREEN_READER_INNER:-}" ]; then
    export SCREEN_READER_INNER=1
    exec bash "$source/scripts/with-display" dbus-run-session -- bash "$0" "$@"
fi

if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d) # private (0700) runtime folder, as a desktop session has
    export XDG_RUNTIME_DIR
fi
# Debian's Python, which has the AT-SPI bindings, whatever python3 comes first on PATH.
exec /usr/bin/python3 "$source/tests/app/ScreenReaderNames.py" "$exe"
