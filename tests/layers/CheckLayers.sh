#!/usr/bin/env bash
# The layer check passes on the tree as built, and fails on copies where a library reaches one above
# it, whatever the spelling of the include, or where the lists do not match the folders.
#
# The check reads what the compiler reported while building (Ninja's dependency record), so each case
# needs a build of a changed copy. A real build of the copy would take minutes, so the copy (sources and
# CMake files, no tests) is configured with a compiler launcher that runs the preprocessor alone: it
# writes the same dependency file a compile writes (-MD), with the same flags and include paths, in a
# fraction of the time, and leaves an empty object behind. Nothing is linked: only the objects are built.
# The copy is built once; each case changes it, builds again where the case is about includes (Ninja
# redoes only what the change touches), runs the check and puts the changed files back.
#   CheckLayers.sh <source root> <build folder of that root>
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$root/scripts/check-layers" "$build" "$root"

orig=$work/orig
tree=$work/tree
mkdir "$orig"
cp -r "$root/CMakeLists.txt" "$root/cmake" "$root/src" "$root/translate" "$root/packaging" "$root/LICENSE" "$orig/"
cp -r "$orig" "$tree"
started=$SECONDS

cat >"$work/preprocess" <<'LAUNCHER'
#!/usr/bin/env bash
# <compiler> <arguments>: the preprocessor alone (-E instead of -c), then an empty object.
arguments=()
object=
while [ $# -gt 0 ]; do
    case $1 in
    -c) arguments+=(-E) ;;
    -o) object=$2; arguments+=(-o /dev/null); shift ;;
    *) arguments+=("$1") ;;
    esac
    shift
done
"${arguments[@]}" && : >"$object"
LAUNCHER
chmod +x "$work/preprocess"

# The top level takes its compiler launcher from CCACHE_PROGRAM.
cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWITH_TESTS=OFF \
    -DCCACHE_PROGRAM="$work/preprocess" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }

# Every object of the copy as it is now; a change that breaks the build still leaves the others' records.
build_objects() {
    ninja -C "$tree/build" build.ninja >"$work/build.log" 2>&1 || return 0
    local objects
    mapfile -t objects < <(ninja -C "$tree/build" -t targets all | sed -n 's/^\(.*\.dir\/.*\.o\): .*/\1/p')
    ninja -C "$tree/build" -k 0 "${objects[@]}" >>"$work/build.log" 2>&1 || true
}

# The copy's sources back as they were (only what a case changed, so that Ninja redoes little).
restore() {
    { diff -rq "$orig/src" "$tree/src" || true; } | while IFS= read -r line; do
        case $line in
        "Files "*" differ")
            line=${line#Files "$orig/src/"}
            cp "$orig/src/${line%% and *}" "$tree/src/${line%% and *}"
            ;;
        "Only in $orig/src"*)
            line=${line#"Only in $orig/src"}
            cp -r "$orig/src${line%%: *}/${line#*: }" "$tree/src${line%%: *}/"
            ;;
        "Only in $tree/src"*)
            line=${line#"Only in $tree/src"}
            rm -rf "$tree/src${line%%: *}/${line#*: }"
            ;;
        esac
    done
}

build_objects
echo "the copy configured and built in $((SECONDS - started)) s"
python3 "$root/scripts/check-layers" "$tree/build" "$tree" || { echo "FAIL: the unchanged copy does not pass"; exit 1; }

failures=0
# <what> | <shell edit run inside the copy> | <build again: the cases of includes> | <text the failure must name>
# Ordered so that few cases follow a change of a CMakeLists.txt (putting it back configures again).
while IFS='|' read -r what edit rebuild expected <&3; do
    started=$SECONDS
    restore
    (cd "$tree" && eval "$edit")
    [ "$rebuild" = no ] || build_objects
    if python3 "$root/scripts/check-layers" "$tree/build" "$tree" >"$work/out" 2>&1; then
        echo "FAIL: not caught: $what"
        failures=$((failures + 1))
    elif ! grep -qF -- "$expected" "$work/out"; then
        echo "FAIL: $what: the failure does not name '$expected':"
        cat "$work/out"
        failures=$((failures + 1))
    else
        echo "PASS: $what ($((SECONDS - started)) s)"
    fi
done 3<<'CASES'
quoted include from above|echo '#include "support/TextTable.h"' >> src/platform/SqliteConnection.cpp|yes|src/platform/SqliteConnection.cpp: platform includes support/TextTable.h from support
angle-bracket include from above|echo '#include <app/TulmPictures.h>' >> src/frame/tulmmsg.cpp|yes|src/frame/tulmmsg.cpp: frame includes app/TulmPictures.h from app
relative-path include from above|echo '#include "../actions/SafetyCopy.h"' >> src/db/ToolSettings.cpp|yes|src/db/ToolSettings.cpp: db includes actions/SafetyCopy.h from actions
header no file of its library includes|printf '#pragma once\n#include <actions/SafetyCopy.h>\n' > src/db/Unused.h && sed -i 's/^    VotingProgramData.h$/    VotingProgramData.h Unused.h/' src/db/CMakeLists.txt|yes|src/db/Unused.h: db includes actions/SafetyCopy.h from actions
bare name found upward through an include path|echo 'target_include_directories(viravozedaverov_frame PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../app)' >> src/frame/CMakeLists.txt && echo '#include "TulmPictures.h"' >> src/frame/tulmmsg.cpp|yes|src/frame/tulmmsg.cpp: frame includes app/TulmPictures.h from app
lower library links a higher one|echo 'target_link_libraries(viravozedaverov_backup PUBLIC viravozedaverov_app)' >> src/backup/CMakeLists.txt|no|library backup links app
file in no list|touch src/db/Stray.cpp|no|src/db/Stray.cpp is in no library
listed file missing|rm src/db/ToolSettings.h|no|src/db/ToolSettings.h is listed in library db but does not exist
file listed in another folder's library|echo 'int stray = 0;' > src/db/Stray.cpp && echo 'target_sources(viravozedaverov_support PRIVATE ../db/Stray.cpp)' >> src/support/CMakeLists.txt|no|src/db/Stray.cpp is listed in library support but lies outside src/support/
CASES

[ "$failures" -eq 0 ] || exit 1
echo "check-layers: every case caught"
