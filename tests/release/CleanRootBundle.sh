#!/usr/bin/env bash
# The release archive on clean Debian 12 and Debian 13 desktops. The archive matches its SHA256SUMS,
# adds few entries to the voting program's folder and carries no library the system provides. Each
# root is a minbase system with a desktop's graphics and toolkit libraries and fonts, nothing more;
# the bundle is unpacked there into a folder laid out like the voting program's folder with a demo
# election. Inside each root: ldd finds every library of the executable and of the bundle (OpenSSL
# from the system), --version answers and a start without a display says so in Portuguese, the
# main window shows its Portuguese captions (screenshots kept) on a display served from outside the
# root, and an export through the backup window writes a file equal to the database.
# Usage: CleanRootBundle.sh ARCHIVE SOURCE_DIR SCREENSHOT_DIR
#   ROOT_CACHE   folder of the cached root archives (default /var/cache/viravozedaverov-test-root)
set -euo pipefail

# What a desktop has at the least: GTK 3 brings the X11, font and text libraries, libgl1 and libegl1
# the GL and EGL entry points (libOpenGL comes with neither). The bundle carries anything else.
desktop_packages=(libgtk-3-0 libgl1 libegl1 fonts-dejavu-core)
suites=(bookworm trixie)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# One root, on the display that scripts/with-display serves (see the end of this file).
if [ "${1:-}" = --in-root ]; then
    suite=$2 root_archive=$3 archive=$4 source=$5 shots=$6
    work=$(mktemp -d)
    tool_pid=
    cleanup() {
        # Only the process this test started, by its own id.
        if [ -n "$tool_pid" ]; then
            kill "$tool_pid" 2>/dev/null || true
            wait "$tool_pid" 2>/dev/null || true
        fi
        rm -rf "$work"
    }
    trap cleanup EXIT

    root=$work/root
    mkdir -p "$root"
    tar -xf "$root_archive" -C "$root" --numeric-owner
    # Neither Qt nor any development package may be in the root: the bundle must bring its own.
    # (Debian 13 has libsqlite3 in every system; which one the tool loads is checked below.)
    if chroot "$root" dpkg-query -W -f='${Package}\n' | grep -E '^(libqt6|qt6-|.*-dev$|libmariadb)'; then
        echo "$suite: the clean root holds packages the bundle must not rely on" >&2
        exit 1
    fi

    # The voting program's folder inside the root, with a demo election and the bundle beside it.
    inside=/home/escola/VavoDizoviz
    folder=$root$inside
    bash "$source/scripts/prepare-demo" "$folder" >/dev/null
    sed -i "s|<DataBase>.*</DataBase>|<DataBase>$inside/database.sqlite</DataBase>|" "$folder/config/viravozedaverov.config"
    tar -xzf "$archive" -C "$folder" --strip-components=1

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
            fail "$suite: ldd $relative: $(cat "$work/ldd")"
        elif grep -q "not found" "$work/ldd"; then
            fail "$suite: ldd $relative: $(grep "not found" "$work/ldd" | tr -s ' \t\n' ' ')"
        fi
    done < <(find "$folder/viravozedaverov" "$folder/viravozedaverov-libs" -type f \( -name viravozedaverov -o -name '*.so*' \))
    # The Qt libraries come from the bundle, OpenSSL from the system (and so with its security updates).
    in_root ldd ./viravozedaverov >"$work/ldd"
    grep -q "libQt6Core.so.6 => $inside/\(\./\)\?viravozedaverov-libs/libQt6Core.so.6" "$work/ldd" ||
        fail "$suite: libQt6Core is not taken from the bundle: $(grep libQt6Core "$work/ldd")"
    in_root ldd ./viravozedaverov-libs/libmariadb.so.3 >"$work/ldd"
    for name in libssl.so.3 libcrypto.so.3; do
        grep -q "$name => /\(usr/\)\?lib/x86_64-linux-gnu/$name" "$work/ldd" ||
            fail "$suite: $name is not taken from the system: $(grep "$name" "$work/ldd")"
    done

    # Without a display: --version and -v answer; a start says in Portuguese that a desktop is needed
    # and ends with status 1, whether no display is named or the one named does not answer (this
    # root has no X server of its own, and the display served here has the number in $DISPLAY).
    expected_version="Ferramentas para Vavo Dizoviz (viravozedaverov) $(tar -tzf "$archive" | sed -n '1s|^viravozedaverov-\([^/]*\)/.*|\1|p')"
    for option in --version -v; do
        version=$(unset DISPLAY && in_root ./viravozedaverov "$option") || fail "$suite: $option failed"
        [ "$version" = "$expected_version" ] || fail "$suite: $option printed '$version'"
    done
    absent=:$((${DISPLAY#:} + 1))
    for display in "" "$absent"; do
        status=0
        (export DISPLAY=$display && in_root ./viravozedaverov) >"$work/out" 2>"$work/err" || status=$?
        [ "$status" = 1 ] || fail "$suite: a start on display '$display' ended with $status: $(cat "$work/err")"
        grep -q "precisam de uma sessão gráfica" "$work/err" ||
            fail "$suite: a start on display '$display' did not say that a desktop is needed: $(cat "$work/err")"
    done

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
        echo "$suite: the main window did not appear in the root" >&2
        exit 1
    fi
    sleep 1 # let it finish painting
    shot=$shots/clean-root-$suite-main-window.png
    import -window "$wid" "$shot"
    echo "clean root $suite: screenshot $shot ($(identify -format '%wx%h' "$shot"))"
    [ "$(identify -format '%wx%h' "$shot")" = 669x389 ] || fail "$suite: the main window is not 669x389"

    # Export, as a person does it: "Backup" (its place is fixed by the window's layout), then
    # "Exportar" (placed by the backup window's form), then "Sim" in the question. Alt+S reaches "&Sim"
    # only when the Portuguese catalogue beside the executable gave the box its captions.
    xdotool mousemove --window "$wid" 601 150 click 1
    if ! backup=$(timeout 30 xdotool search --sync --onlyvisible --name "^Backup da Vavo Dizoviz\$" | head -n 1) || [ -z "$backup" ]; then
        fail "$suite: the backup window did not open"
    else
        sleep 0.5
        import -window "$backup" "$shots/clean-root-$suite-backup-window.png"
        xdotool mousemove --window "$backup" 220 114 click 1
        if ! question=$(timeout 30 xdotool search --sync --onlyvisible --name "^Escolha uma opção\$" | head -n 1) || [ -z "$question" ]; then
            fail "$suite: the export did not ask its question"
        else
            sleep 0.5
            import -window "$question" "$shots/clean-root-$suite-export-question.png"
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
            fail "$suite: the export wrote no file into backup/"
        elif ! cmp "$exported" "$folder/database.sqlite"; then
            fail "$suite: the exported file differs from the database"
        else
            echo "clean root $suite: export $(basename "$exported") equals the database"
        fi
        # The export went through the bundle's SQLite, not the one a system may have.
        sqlite=$(grep -o '[^ ]*/libsqlite3\.so[^ ]*' "/proc/$tool_pid/maps" | sort -u) || true
        [[ "$sqlite" = */viravozedaverov-libs/libsqlite3.so.0 && "$sqlite" != *$'\n'* ]] ||
            fail "$suite: the tool loaded SQLite from '$sqlite', not from the bundle"
        # The tool must not have shown an error box on the way.
        if xdotool search --onlyvisible --name "^Erro\$" >/dev/null; then
            fail "$suite: the tool showed an error"
        fi
    fi

    [ "$failures" -eq 0 ] || exit 1
    echo "clean root $suite: passed"
    exit 0
fi

archive=$(realpath "$1") source=$(realpath "$2") shots=$3
mkdir -p "$shots"
shots=$(realpath "$shots")
cache=${ROOT_CACHE:-/var/cache/viravozedaverov-test-root}

# The archive is the one its checksum file names.
name=$(basename "$archive")
if ! checked=$(cd "$(dirname "$archive")" && sha256sum -c SHA256SUMS 2>&1); then
    fail "sha256sum -c SHA256SUMS: $checked"
elif ! grep -qx "$name: OK" <<<"$checked"; then
    fail "SHA256SUMS does not check $name: $checked"
fi

# The voting program's folder gets only these few entries from the bundle.
entries=$(tar -tzf "$archive" | sed -n 's|^[^/]*/\([^/][^/]*\).*|\1|p' | sort -u | tr '\n' ' ')
[ "$entries" = "LEIA-ME.txt LICENSE criar-atalho translate viravozedaverov viravozedaverov-libs viravozedaverov.svg " ] ||
    fail "the bundle's entries are: $entries"
# What the system must provide is not in the bundle: a copy would clash with the machine's own, or
# miss its security updates.
libraries=$(tar -tzf "$archive" | sed -n 's|^[^/]*/viravozedaverov-libs/||p')
for library in ld-linux-x86-64.so libc.so libm.so libstdc++.so libgcc_s.so libGL.so libGLX.so libEGL.so libdrm.so \
    libX11.so libxcb.so.1 libfontconfig.so libfreetype.so libharfbuzz.so libglib-2.0.so libz.so libsystemd.so \
    libssl.so libcrypto.so; do
    if grep -q "^$(sed 's/[.+]/\\&/g' <<<"$library")" <<<"$libraries"; then
        fail "the bundle carries $library, which the system provides"
    fi
done

# The root archives, cached by suite and package list so that later runs on this machine reuse them.
# Made before any display: mmdebstrap needs the network, which the display's namespace has not.
declare -A root_archives
mkdir -p "$cache"
for suite in "${suites[@]}"; do
    key=$(printf '%s\n' "$suite" minbase "${desktop_packages[@]}" | sort | sha256sum | cut -c1-16)
    root_archives[$suite]=$cache/root-$suite-$key.tar
    (
        flock 9
        if [ ! -s "${root_archives[$suite]}" ]; then
            echo "clean root: making ${root_archives[$suite]} (once per package list)"
            include=$(IFS=,; echo "${desktop_packages[*]}")
            mmdebstrap --quiet --variant=minbase --format=tar --include="$include" "$suite" "${root_archives[$suite]}.tmp"
            mv -f "${root_archives[$suite]}.tmp" "${root_archives[$suite]}"
        fi
    ) 9>"$cache/.lock"
done

# Each root on a private display served from outside it, so the test's X server brings nothing
# the tool could lean on.
for suite in "${suites[@]}"; do
    bash "$source/scripts/with-display" bash "$0" --in-root "$suite" "${root_archives[$suite]}" "$archive" "$source" "$shots" ||
        fail "$suite: see above"
done

[ "$failures" -eq 0 ] || exit 1
echo "clean root: passed"
