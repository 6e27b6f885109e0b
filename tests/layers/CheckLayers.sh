#!/usr/bin/env bash
# The layer check passes on the tree and fails on copies where a library reaches one above it.
#   CheckLayers.sh <source root>
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$root/scripts/check-layers" "$root"

# <what> <shell edit run inside a copy of the tree> <text the failure must name>
while IFS='|' read -r what edit expected; do
    rm -rf "$work/src"
    cp -r "$root/src" "$work/src"
    (cd "$work" && eval "$edit")
    if python3 "$root/scripts/check-layers" "$work" >"$work/out" 2>&1; then
        echo "FAIL: not caught: $what"
        exit 1
    fi
    if ! grep -qF -- "$expected" "$work/out"; then
        echo "FAIL: $what: the failure does not name '$expected':"
        cat "$work/out"
        exit 1
    fi
    echo "PASS: $what"
done <<'CASES'
platform includes support|echo '#include "support/TextTable.h"' >> src/platform/SqliteConnection.h|platform includes support/TextTable.h
frame includes the main window|echo '#include "app/TulmPictures.h"' >> src/frame/tulmmsg.h|frame includes app/TulmPictures.h
db includes the frame|echo '#include "frame/tulmmsg.h"' >> src/db/ToolSettings.cpp|db includes frame/tulmmsg.h
backup links app|echo 'target_link_libraries(viravozedaverov_backup PUBLIC viravozedaverov_app)' >> src/backup/CMakeLists.txt|library backup links app
file in no list|touch src/db/Stray.cpp|src/db/Stray.cpp is in no library
listed file missing|rm src/db/ToolSettings.h|src/db/ToolSettings.h is listed in library db but does not exist
CASES
