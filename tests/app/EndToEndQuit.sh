#!/usr/bin/env bash
# The real executable under Xvfb, ended the two ways a user ends it: the main window's close request
# (as a window manager's close button sends it) and "Voltar para Tulm". Either way the process ends by
# itself with status 0; "Voltar para Tulm" first starts the voting program, here a stand-in first on
# PATH that records its start, and closing the window starts nothing.
# Usage: EndToEndQuit.sh EXECUTABLE SOURCE_DIR CLOSE_WINDOW_REQUEST
set -euo pipefail

if [ -z "${XVFB_INNER:-}" ]; then
    export XVFB_INNER=1
    exec bash "$2/scripts/with-display" bash "$0" "$@"
fi

exe=$1 source=$2 closer=$3
work=$(mktemp -d)
pid= wid=
stop() {
    # Only the tool this script started, and only if it is still there.
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap stop EXIT
title="Ferramentas para Vavo Dizoviz"

bash "$source/scripts/prepare-demo" "$work/eleicao" >/dev/null
mkdir -p "$work/bin"
cat >"$work/bin/vavodizoviz" <<STANDIN
#!/bin/sh
printf 'started %s\n' "\$#" >> '$work/voting-program-started'
STANDIN
chmod 700 "$work/bin/vavodizoviz"

# Starts the tool in the election folder; sets pid and wid (its window).
start_tool() {
    (cd "$work/eleicao" && PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb exec "$exe") &
    pid=$!
    if ! wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^${title}\$" | head -n 1) || [ -z "$wid" ]; then
        echo "end-to-end quit: no window titled '$title' appeared" >&2
        exit 1
    fi
    sleep 1 # let it take input
}

# Waits up to 30 s for the tool to end by itself; fails unless it ended with status 0.
expect_ended() {
    local how=$1 i status
    for i in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "end-to-end quit: the tool is still running after $how" >&2
        exit 1
    fi
    status=0
    wait "$pid" || status=$?
    pid=
    if [ "$status" -ne 0 ]; then
        echo "end-to-end quit: the tool ended with status $status after $how" >&2
        exit 1
    fi
}

# 1. The window's close request.
start_tool
"$closer" "$wid"
expect_ended "a close request"
if [ -e "$work/voting-program-started" ]; then
    echo "end-to-end quit: closing the window started the voting program" >&2
    exit 1
fi

# 2. "Voltar para Tulm", from the keyboard: the window opens on "Backup", the first of the tab order,
# and one Shift+Tab goes round to "Voltar para Tulm", the last.
start_tool
xdotool windowfocus --sync "$wid"
xdotool key --clearmodifiers shift+Tab
xdotool key --clearmodifiers space
expect_ended '"Voltar para Tulm"'
for i in $(seq 100); do
    [ -e "$work/voting-program-started" ] && break
    sleep 0.1
done
[ "$(cat "$work/voting-program-started" 2>/dev/null)" = "started 0" ] || {
    echo "end-to-end quit: \"Voltar para Tulm\" did not start the voting program once, without arguments" >&2
    exit 1
}
echo "end-to-end quit: passed"
