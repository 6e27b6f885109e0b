#!/usr/bin/env bash
# The release archive on a clean Debian 12: a minbase root with only what every desktop has (the
# display server, the X11, OpenGL and font libraries the bundle leaves to the system), the bundle
# unpacked into a folder laid out like the voting program's folder with a demo election. Inside
# that root: ldd finds every library of the executable and of the bundle, --version answers, the
# main window shows its Portuguese captions (screenshot kept), and an export through the backup
# window writes a file equal to the database.
# Usage: CleanRootBundle.sh ARCHIVE SOURCE_DIR SCREENSHOT_DIR
#   ROOT_CACHE   folder of the cached root archives (default /var/cache/viravozedaverov-test-root)
set -euo pipefail

archive=$(realpath "$1") source=$(realpath "$2") shots=$3
mkdir -p "$shots"
shots=$(realpath "$shots")
cache=${ROOT_CACHE:-/var/cache/viravozedaverov-test-root}

# What every desktop has and the bundle leaves out (see cmake/BundleLibraries.cmake), and the
# display server the test runs the window on.
desktop_packages=(
    libc6 libstdc++6 zlib1g
    libgl1 libegl1 libopengl0 libglx0
    libx11-6 libx11-xcb1 libxcb1 libxau6 libxdmcp6 libbsd0 libsm6 libice6
    libfontconfig1 libfreetype6 libharfbuzz0b libpng16-16 libexpat1 libglib2.0-0 fonts-dejavu-core
    xkb-data
    xvfb
)

work=$(mktemp -d)
xvfb_pid=
tool_pid=
cleanup() {
    # Only the processes this test started, each by its own id.
    for pid in $tool_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The root archive, cached by its package list so that later runs on this machine reuse it.
key=$(printf '%s\n' bookworm minbase "${desktop_packages[@]}" | sort | sha256sum | cut -c1-16)
root_archive=$cache/root-$key.tar
mkdir -p "$cache"
(
    flock 9
    if [ ! -s "$root_archive" ]; then
        echo "clean root: making $root_archive (once per package list)"
        include=$(IFS=,; echo "${desktop_packages[*]}")
        mmdebstrap --quiet --variant=minbase --format=tar --include="$include" bookworm "$root_archive.tmp"
        mv -f "$root_archive.tmp" "$root_archive"
    fi
) 9>"$cache/.lock"

root=$work/root
mkdir -p "$root"
tar -xf "$root_archive" -C "$root" --numeric-owner
# Neither Qt nor any development package may be in the root: the bundle must bring its own.
if chroot "$root" dpkg-query -W -f='${Package}\n' | grep -E '^(libqt6|qt6-|.*-dev$|libsqlite3|libmariadb)'; then
    echo "the clean root holds packages the bundle must not rely on" >&2
    exit 1
fi

# The voting program's folder inside the root, with a demo election and the bundle beside it.
inside=/home/escola/VavoDizoviz
folder=$root$inside
bash "$source/scripts/prepare-demo" "$folder" >/dev/null
sed -i "s|<DataBase>.*</DataBase>|<DataBase>$inside/database.sqlite</DataBase>|" "$folder/config/viravozedaverov.config"
tar -xzf "$archive" -C "$folder" --strip-components=1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The voting program's folder gets only these few entries from the bundle.
entries=$(tar -tzf "$archive" | sed -n 's|^[^/]*/\([^/][^/]*\).*|\1|p' | sort -u | tr '\n' ' ')
[ "$entries" = "LEIA-ME.txt LICENSE criar-atalho translate viravozedaverov viravozedaverov-libs viravozedaverov.svg " ] ||
    fail "the bundle's entries are: $entries"
# What the system must provide is not in the bundle: a copy would clash with the machine's own.
for name in ld-linux-x86-64.so libc.so libm.so libstdc++.so libgcc_s.so libGL.so libGLX.so libEGL.so libdrm.so \
    libX11.so libxcb.so.1 libfontconfig.so libfreetype.so libharfbuzz.so libglib-2.0.so libz.so libsystemd.so; do
    if ls "$folder/viravozedaverov-libs/$name"* >/dev/null 2>&1; then
        fail "the bundle carries $name, which the system provides"
    fi
done

# Runs a command inside the root from the election folder, with /proc and /dev mounted in a mount
# namespace of its own (they vanish with it). It replaces the (sub)shell that calls it and every
# step execs the next, so a command started in the background is the process whose id $! gives.
exec_in_root() {
    exec unshare --mount bash -c '
        root=$1 folder=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
            ${DISPLAY:+DISPLAY=$DISPLAY} XDG_RUNTIME_DIR=/tmp/runtime /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$folder" "$@"
    ' _ "$root" "$inside" "$@"
}
in_root() { (exec_in_root "$@"); }
mkdir -p -m 0700 "$root/tmp/runtime"

# Every library of the executable and of the bundle is found inside the root.
while IFS= read -r file; do
    relative=${file#"$folder"/}
    if ! in_root ldd "./$relative" >"$work/ldd" 2>&1; then
        fail "ldd $relative: $(cat "$work/ldd")"
    elif grep -q "not found" "$work/ldd"; then
        fail "ldd $relative: $(grep "not found" "$work/ldd" | tr -s ' \t\n' ' ')"
    fi
done < <(find "$folder/viravozedaverov" "$folder/viravozedaverov-libs" -type f \( -name viravozedaverov -o -name '*.so*' \))
# The Qt libraries come from the bundle, not from anywhere else.
in_root ldd ./viravozedaverov >"$work/ldd"
grep -q "libQt6Core.so.6 => $inside/\(\./\)\?viravozedaverov-libs/libQt6Core.so.6" "$work/ldd" ||
    fail "libQt6Core is not taken from the bundle: $(grep libQt6Core "$work/ldd")"

version=$(in_root ./viravozedaverov --version) || fail "--version failed"
expected_version=$(tar -tzf "$archive" | sed -n '1s|^viravozedaverov-\([^/]*\)/.*|\1|p')
[ "$version" = "Ferramentas para Vavo Dizoviz (viravozedaverov) $expected_version" ] ||
    fail "--version printed '$version'"

# The display server of the root, on a free display; the test's own xdotool and import reach it
# through its abstract socket.
exec 3>"$work/display"
exec_in_root Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start in the root" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")

exec_in_root ./viravozedaverov >"$work/tool.log" 2>&1 &
tool_pid=$!
title="Ferramentas para Vavo Dizoviz"
wid=
for _ in $(seq 600); do
    wid=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1) || true
    [ -n "$wid" ] || ! kill -0 "$tool_pid" 2>/dev/null && break
    sleep 0.1
done
if [ -z "$wid" ]; then
    cat "$work/tool.log" >&2
    echo "the main window did not appear in the root" >&2
    exit 1
fi
sleep 1 # let it finish painting
import -window "$wid" "$shots/clean-root-main-window.png"
echo "clean root: screenshot $shots/clean-root-main-window.png ($(identify -format '%wx%h' "$shots/clean-root-main-window.png"))"
[ "$(identify -format '%wx%h' "$shots/clean-root-main-window.png")" = 669x389 ] || fail "the main window is not 669x389"

# Export, as a person does it: "Backup" (its place is fixed by the window's layout), then
# "Exportar" (placed by the backup window's form), then "Sim" in the question. Alt+S reaches "&Sim"
# only when the Portuguese catalogue beside the executable gave the box its captions.
xdotool mousemove --window "$wid" 601 150 click 1
if ! backup=$(timeout 30 xdotool search --sync --onlyvisible --name "^Backup da Vavo Dizoviz\$" | head -n 1) || [ -z "$backup" ]; then
    fail "the backup window did not open"
else
    sleep 0.5
    import -window "$backup" "$shots/clean-root-backup-window.png"
    xdotool mousemove --window "$backup" 220 114 click 1
    if ! question=$(timeout 30 xdotool search --sync --onlyvisible --name "^Escolha uma opção\$" | head -n 1) || [ -z "$question" ]; then
        fail "the export did not ask its question"
    else
        sleep 0.5
        import -window "$question" "$shots/clean-root-export-question.png"
        xdotool windowfocus --sync "$question"
        xdotool key --clearmodifiers alt+s
    fi
    exported=
    for _ in $(seq 300); do
        exported=$(find "$folder/backup" -maxdepth 1 -name 'expo-*-database.sqlite' 2>/dev/null | head -n 1)
        [ -n "$exported" ] && cmp -s "$exported" "$folder/database.sqlite" && break
        sleep 0.1
    done
    if [ -z "$exported" ]; then
        fail "the export wrote no file into backup/"
    elif ! cmp "$exported" "$folder/database.sqlite"; then
        fail "the exported file differs from the database"
    else
        echo "clean root: export $(basename "$exported") equals the database"
    fi
    # The tool must not have shown an error box on the way.
    if xdotool search --onlyvisible --name "^Erro\$" >/dev/null; then
        fail "the tool showed an error"
    fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "clean root: passed"
