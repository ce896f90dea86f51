#!/usr/bin/env bash
# Runs a command with a headless wine set up for the Windows build's tests: a prefix of its
# own under the build folder, one persistent wineserver for the whole run (each wine call
# that starts a server itself holds the caller's stderr open for seconds), ended afterwards.
#
#   tests/windows/with_wine.sh BUILD_DIR COMMAND [ARGS...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift

unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers in a test prefix
export LANG=C.UTF-8
unset LC_ALL

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "[wine] making the prefix $WINEPREFIX" >&2
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The first program of a server starts wine's own services, which inherit its standard
# streams and live as long as the server: a test's pipe would never see its end. Let a
# program with no streams of interest start them.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
"$@"
