#!/usr/bin/env bash
# The real executable under Xvfb, run from a prepared election folder that is not its own folder:
# the main window appears with its caption and its 669 by 389 client area, and a screenshot of it
# is saved under the build folder. A second run with Qt's own options on the command line shows
# the same window (the options are not read), and a run from a copy without the translate/
# folder shows that a missing catalogue does not stop start-up.
# Usage: EndToEndMainWindow.sh EXECUTABLE SOURCE_DIR SCREENSHOT_DIR
set -euo pipefail

exe=$1 source=$2 shots=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
title="Ferramentas para Vavo Dizoviz"

bash "$source/scripts/prepare-demo" "$work/eleicao" >/dev/null
[ -f "$(dirname "$exe")/translate/lclstrconsts.pt_BR.po" ] || {
    echo "the build did not put the catalogue beside the executable" >&2
    exit 1
}

cd "$work/eleicao"
bash "$source/scripts/screenshot-window" "$title" "$shots/endtoend-main-window.png" 669x389 "$exe"

# Qt's options would end the tool (no such platform) or mirror the window; neither may happen.
bash "$source/scripts/screenshot-window" "$title" "$shots/endtoend-qt-options.png" 669x389 \
    "$exe" -platform nenhuma -reverse -style windows
difference=$(compare -metric AE "$shots/endtoend-main-window.png" "$shots/endtoend-qt-options.png" null: 2>&1 || true)
if [ "$difference" != 0 ]; then
    echo "the window differs when Qt's options are on the command line ($difference pixels)" >&2
    exit 1
fi

mkdir -p "$work/sem-traducao"
cp "$exe" "$work/sem-traducao/viravozedaverov"
bash "$source/scripts/screenshot-window" "$title" "$shots/endtoend-without-catalogue.png" 669x389 \
    "$work/sem-traducao/viravozedaverov"

# Start-up changes nothing in the election folder.
sqlite3 "$work/eleicao/database.sqlite" "SELECT count(*) FROM votacao;" | grep -qx 6
[ ! -e "$work/eleicao/vka" ] && [ ! -e "$work/eleicao/vkz" ]
echo "end-to-end: passed"
