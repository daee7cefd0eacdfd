#!/usr/bin/env bash
# Builds the Windows build and starts Sorvinta.exe under Wine: on your X display when there is
# one, otherwise on a private Xvfb (where it runs unseen until you press Ctrl+C). Arguments go
# to the program ("--tray", "--updated"). Returns when the program ends (its «Выйти» button).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake -S . -B build/win -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$(nproc)" --target Sorvinta

. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    wine_env_xvfb 1920x1080
    echo "No X display: Sorvinta runs on the private screen $DISPLAY; Ctrl+C ends it." >&2
fi
wine_env_reuse_prefix "$root/build/wineprefix-run"
"$root/scripts/wine-exec" "$root/build/win/app/Sorvinta.exe" "$@"
