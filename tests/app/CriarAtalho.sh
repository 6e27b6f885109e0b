#!/usr/bin/env bash
# criar-atalho: the menu entry it writes passes desktop-file-validate, and a desktop launcher
# (GLib's, as GNOME and Xfce use) starts the program of that folder with that folder as the
# current folder, whatever characters the folder's name holds; its action "Configurar conexão"
# starts the same program with --configurar. A name a menu entry cannot hold is refused with
# nothing written. "--remover" takes the entry and the icon away, and nothing else.
# Usage: CriarAtalho.sh SOURCE_DIR
set -euo pipefail

source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A bundle folder whose program records where and as what it was started.
# Launches a desktop entry as the desktop would (from /, with the test's home) and waits for the
# stand-in program to write $record; false when it never did.
launch() {
    rm -f "$record"
    (cd / && HOME="$home" RECORD="$record" timeout 30 gio launch "$1" >/dev/null 2>&1) || true
    for _ in $(seq 100); do [ -s "$record" ] && break; sleep 0.1; done
    [ -s "$record" ]
}

make_bundle() {
    mkdir -p "$1"
    cp "$source/packaging/criar-atalho" "$1/"
    cp "$source/src/app/images/emblem.svg" "$1/viravozedaverov.svg"
    cat >"$1/viravozedaverov" <<'PROGRAM'
#!/bin/sh
printf '%s\n%s\n%s\n' "$0" "$PWD" "$*" >"$RECORD"
PROGRAM
    chmod +x "$1/viravozedaverov"
}

# folder name | XDG_DATA_HOME set (yes/no)
while IFS="|" read -r name xdg <&3; do
    home="$work/home-$RANDOM"
    mkdir -p "$home"
    folder="$work/$name"
    make_bundle "$folder"
    data="$home/.local/share"
    [ "$xdg" = no ] || data="$home/dados"
    # A subshell, not env: env would take a folder name with "=" for a variable.
    if ! (
        unset XDG_DATA_HOME
        export HOME="$home"
        [ "$xdg" = no ] || export XDG_DATA_HOME="$data"
        "$folder/criar-atalho"
    ) >"$work/out" 2>&1; then
        fail "[$name] criar-atalho failed: $(cat "$work/out")"
        continue
    fi
    entry="$data/applications/viravozedaverov.desktop"
    [ -f "$entry" ] || { fail "[$name] no entry at $entry"; continue; }
    desktop-file-validate "$entry" >"$work/validate" 2>&1 || fail "[$name] desktop-file-validate: $(cat "$work/validate")"
    [ ! -s "$work/validate" ] || fail "[$name] desktop-file-validate warns: $(cat "$work/validate")"
    cmp -s "$data/icons/hicolor/scalable/apps/viravozedaverov.svg" "$source/src/app/images/emblem.svg" ||
        fail "[$name] the icon was not put in the user's icon folder"
    grep -qx 'Name=Ferramentas para Vavo Dizoviz' "$entry" || fail "[$name] wrong name"
    grep -qx 'Icon=viravozedaverov' "$entry" || fail "[$name] wrong icon"
    [ -z "$(find "$data/applications" -name '.viravozedaverov.*')" ] || fail "[$name] a temporary file was left"

    # GLib's launcher reads Exec and Path as every desktop does.
    record="$work/record"
    if ! launch "$entry"; then
        fail "[$name] the entry did not start the program"
        continue
    fi
    { read -r started; read -r current; read -r arguments; } <"$record"
    [ "$started" = "$folder/viravozedaverov" ] || fail "[$name] started '$started', expected '$folder/viravozedaverov'"
    [ "$current" = "$folder" ] || fail "[$name] current folder '$current', expected '$folder'"
    [ -z "$arguments" ] || fail "[$name] started with arguments '$arguments'"

    # The action: GLib starts an action's Exec in the entry's Path, like the entry's own. gio launches
    # entries only, so the action's Exec goes into a copy of the entry in place of the entry's.
    grep -qx 'Actions=configurar;' "$entry" || fail "[$name] no action listed"
    grep -qx '\[Desktop Action configurar\]' "$entry" || fail "[$name] no action group"
    grep -qx 'Name=Configurar conexão' "$entry" || fail "[$name] the action is not named 'Configurar conexão'"
    action_exec=$(sed -n '/^\[Desktop Action configurar\]$/,$ s/^Exec=//p' "$entry")
    ACTION_EXEC=$action_exec awk 'BEGIN { e = ENVIRON["ACTION_EXEC"] }
        /^\[Desktop Action/ { exit } /^Actions=/ { next } /^Exec=/ { print "Exec=" e; next } { print }' \
        "$entry" >"$work/acao.desktop"
    if ! launch "$work/acao.desktop"; then
        fail "[$name] the action did not start the program"
    else
        { read -r started; read -r current; read -r arguments; } <"$record"
        [ "$started" = "$folder/viravozedaverov" ] || fail "[$name] the action started '$started'"
        [ "$current" = "$folder" ] || fail "[$name] the action's current folder is '$current'"
        [ "$arguments" = "--configurar" ] || fail "[$name] the action passed '$arguments', expected '--configurar'"
    fi

    # --remover takes away the entry and the icon only; a second time it finds nothing to take.
    touch "$data/applications/outro.desktop" "$data/icons/hicolor/scalable/apps/outro.svg"
    if ! (unset XDG_DATA_HOME && export HOME="$home" && { [ "$xdg" = no ] || export XDG_DATA_HOME="$data"; } &&
        "$folder/criar-atalho" --remover) >"$work/out" 2>&1; then
        fail "[$name] --remover failed: $(cat "$work/out")"
    fi
    [ ! -e "$entry" ] || fail "[$name] --remover left the entry"
    [ ! -e "$data/icons/hicolor/scalable/apps/viravozedaverov.svg" ] || fail "[$name] --remover left the icon"
    [ -e "$data/applications/outro.desktop" ] && [ -e "$data/icons/hicolor/scalable/apps/outro.svg" ] ||
        fail "[$name] --remover took away another program's files"
    [ -x "$folder/viravozedaverov" ] || fail "[$name] --remover touched the tool's folder"
    grep -q "tirados do menu" "$work/out" || fail "[$name] --remover did not say what it did: $(cat "$work/out")"
    (unset XDG_DATA_HOME && export HOME="$home" && { [ "$xdg" = no ] || export XDG_DATA_HOME="$data"; } &&
        "$folder/criar-atalho" --remover) >"$work/out" 2>&1 || fail "[$name] a second --remover failed"
    grep -q "nada foi alterado" "$work/out" || fail "[$name] a second --remover did not say so: $(cat "$work/out")"
done 3<<'CASES'
Vavo Dizoviz|no
Vavo Dizoviz|yes
Eleição 2026 "grêmio" $HOME `id` a\b;c|no
'aspas' =igual #1 [x] (y) & ~|yes
CASES

# Names a menu entry cannot hold (a line break, bytes that are not UTF-8) or that menus misread (GLib
# takes "%%" inside the program's path literally): refused in Portuguese, nothing written. "Vavo" and a
# line break stands beside a whole bundle named "Vavo", which the entry must not point at instead.
make_bundle "$work/Vavo"
while IFS= read -r -d '|' name <&3; do
    folder="$work/$name"
    make_bundle "$folder"
    home="$work/home-$RANDOM"
    mkdir -p "$home"
    if (unset XDG_DATA_HOME && HOME="$home" "$folder/criar-atalho") >"$work/out" 2>&1; then
        fail "[$name] accepted"
    fi
    grep -q "Renomeie a pasta" "$work/out" || fail "[$name] no Portuguese reason: $(cat "$work/out")"
    [ -z "$(find "$home" -mindepth 1)" ] || fail "[$name] something was written: $(find "$home")"
done 3< <(printf '%s|' "linha"$'\n'"quebrada" "tab"$'\t'"ulada" "100% certo" "%U" \
    "Vavo"$'\n' $'Elei\xe7\xe3o 2026' $'sub\xffpasta/Vavo')

# An option it does not know: refused in Portuguese, nothing written.
make_bundle "$work/opcao"
home="$work/home-opcao"
mkdir -p "$home"
if (unset XDG_DATA_HOME && HOME="$home" "$work/opcao/criar-atalho" --remove) >"$work/out" 2>&1; then
    fail "an unknown option was accepted"
fi
grep -q "opção desconhecida" "$work/out" || fail "no Portuguese reason for an unknown option: $(cat "$work/out")"
[ -z "$(find "$home" -mindepth 1)" ] || fail "an unknown option wrote: $(find "$home")"

[ "$failures" -eq 0 ] || exit 1
echo "criar-atalho: passed"
