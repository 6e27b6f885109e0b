#!/usr/bin/env bash
# The executable's command line: --version and --help answer without a display and end with 0;
# any other argument, Qt's own options included, is not read; Qt's environment variables are.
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
--help|Uso: viravozedaverov [--version | --help]
-style fusion --version|$version_line
-platform offscreen --help|Uso: viravozedaverov [--version | --help]
EOF_CASES

# --help is Portuguese and names both options.
run --help
grep -q -- '--version  mostra a versão e termina' "$work/out" || fail "--help does not describe --version"

# The environment still chooses Qt's platform: with a platform that does not exist nothing starts.
if run; then
    fail "the tool started although QT_QPA_PLATFORM names no platform"
fi
grep -q nenhuma "$work/err" || fail "Qt did not report the platform from the environment: $(cat "$work/err")"

# Nothing was written in the current folder.
[ -z "$(ls -A "$work" | grep -v -x -e out -e err)" ] || fail "files were left in the current folder: $(ls -A "$work")"

[ "$failures" -eq 0 ] || exit 1
echo "command line: passed"
