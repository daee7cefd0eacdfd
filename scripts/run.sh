#!/usr/bin/env bash
# Builds the Windows build and runs the recorder under Wine: on your X display when there is
# one, otherwise on a private Xvfb. Records the screen for the given number of seconds
# (default 10) as an MJPEG AVI, 720-class at 15 frames per second, and prints the saved path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-10}
"$root/scripts/install-deps.sh"
cmake -S . -B build/win -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$(nproc)" --target record_screen Sorvinta

. "$root/scripts/wine-env.sh"
trap wine_env_stop EXIT
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    wine_env_xvfb 1920x1080
fi
wine_env_reuse_prefix "$root/build/wineprefix-run"
"$root/scripts/wine-exec" "$root/build/win/tests/tools/record_screen.exe" --quality 3 --seconds "$seconds" | tr -d '\r'
