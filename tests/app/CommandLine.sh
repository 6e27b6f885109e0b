#!/usr/bin/env bash
# The executable's command line: --version (-v) and --help (-h) answer without a display and end
# with 0 (--configurar opens a window, so it needs one); any other argument, Qt's own options
# included, is not read; Qt's environment variables are. Without a display a start says in Portuguese that a desktop is needed and ends with 1.
# Usage: CommandLine.sh EXECUTABLE VERSION
set -euo pipefail

exe=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -c 0

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# No display and a platform that does not exist: a run that starts the windows fails at once.
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=nenhuma "$exe" "$@" >"$work/out" 2>"$work/err"
}

version_line="Ferramentas para Vavo Dizoviz (viravozedaverov) $version"
help_line="Uso: viravozedaverov [-v | --version | -h | --help | --configurar]"

# arguments (one string, split on blanks) | expected first line of the output
while IFS='|' read -r arguments expected; do
    # shellcheck disable=SC2086
    if ! run $arguments; then
        fail "'$arguments' ended with an error: $(cat "$work/err")"
        continue
    fi
    first=$(head -n 1 "$work/out")
    [ "$first" = "$expected" ] || fail "'$arguments' printed '$first', expected '$expected'"
    [ ! -s "$work/err" ] || fail "'$arguments' wrote to the error output: $(cat "$work/err")"
done <<EOF_CASES
--version|$version_line
-v|$version_line
--help|$help_line
-h|$help_line
-style fusion --version|$version_line
-platform offscreen --help|$help_line
-reverse -v|$version_line
EOF_CASES

# --help is Portuguese and names every option.
run --help
grep -q -- '-v, --version  mostra a versão e termina' "$work/out" || fail "--help does not describe --version"
grep -q -- '-h, --help     mostra esta ajuda e termina' "$work/out" || fail "--help does not describe itself"
grep -q -- '--configurar   abre só a janela "Dados para conexão com o banco"' "$work/out" ||
    fail "--help does not describe --configurar"

# A display number no X server listens on, here or in the abstract namespace.
absent=
for n in $(seq 4000 4100); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && ! grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix; then
        absent=:$n
        break
    fi
done
[ -n "$absent" ] || fail "no free display number found"

# Without a display: the tool says so in Portuguese and ends with 1, before Qt would abort.
# environment (NAME=value, split on blanks; "-" for none) | text expected on the error output | option
while IFS='|' read -r environment expected option; do
    [ "$environment" = - ] && environment=
    status=0
    # shellcheck disable=SC2086
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE $environment "$exe" $option \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" = 1 ] || fail "'$environment' ended with $status: $(cat "$work/err")"
    grep -qF "$expected" "$work/err" || fail "'$environment' did not say '$expected': $(cat "$work/err")"
    grep -q "as ferramentas da Vavo Dizoviz precisam de uma sessão gráfica" "$work/err" ||
        fail "'$environment' did not say that a desktop is needed: $(cat "$work/err")"
    ! grep -qi "reinstall" "$work/err" || fail "'$environment' let Qt's English hint through: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "'$environment' wrote to the standard output: $(cat "$work/out")"
done <<EOF_CASES
-|a variável DISPLAY não tem valor
DISPLAY=|a variável DISPLAY não tem valor
DISPLAY=$absent|A tela "$absent" (variável DISPLAY) não respondeu
QT_QPA_PLATFORM=xcb DISPLAY=$absent|A tela "$absent" (variável DISPLAY) não respondeu
XDG_SESSION_TYPE=wayland|a variável DISPLAY não tem valor
-|a variável DISPLAY não tem valor|--configurar
EOF_CASES

# The environment still chooses Qt's platform: with a platform that does not exist nothing starts.
if run; then
    fail "the tool started although QT_QPA_PLATFORM names no platform"
fi
grep -q nenhuma "$work/err" || fail "Qt did not report the platform from the environment: $(cat "$work/err")"

# Nothing was written in the current folder.
[ -z "$(ls -A "$work" | grep -v -x -e out -e err)" ] || fail "files were left in the current folder: $(ls -A "$work")"

[ "$failures" -eq 0 ] || exit 1
echo "command line: passed"
