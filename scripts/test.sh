#!/usr/bin/env bash
# Builds both builds and runs every test: native under the sanitizers, then the Windows tests
# and the end-to-end recordings under Wine on a private X screen with a fresh prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"

status=0
echo "== format"
"$root/scripts/check-format.sh" || status=1

jobs=$(nproc)
build=$root/build
cmake -S . -B "$build/native" -DCMAKE_BUILD_TYPE=Debug -DSORVINTA_SANITIZE=ON -DSORVINTA_WERROR=ON >/dev/null
cmake --build "$build/native" -j "$jobs"
cmake -S . -B "$build/win" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DSORVINTA_WERROR=ON >/dev/null
cmake --build "$build/win" -j "$jobs"

echo "== native tests"
ctest --test-dir "$build/native" -L native -j "$jobs" --output-on-failure || status=1

. "$root/scripts/wine-env.sh"
. "$root/scripts/pulse-env.sh"
trap 'wine_env_stop; pulse_env_stop' EXIT
# The sound server first: every Wine process finds it through the environment.
pulse_env_start
wine_env_xvfb 1920x1080
wine_env_prefix "$build/wineprefix"
export SORVINTA_WIN_BUILD=$build/win SORVINTA_WINE_EXEC=$root/scripts/wine-exec

echo "== Windows tests under Wine"
ctest --test-dir "$build/win" -L win --output-on-failure || status=1
echo "== end-to-end recordings under Wine"
ctest --test-dir "$build/native" -L e2e --output-on-failure || status=1

exit $status
