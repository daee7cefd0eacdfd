#!/usr/bin/env bash
# Builds the Windows build and starts Sorvinta.exe under Wine: on your X display when there is
# one, otherwise on a private Xvfb (where it runs unseen until you press Ctrl+C). Arguments go
# to the program ("--tray", "--updated"). Returns when the program ends (its «Выйти» button).
#
# The program runs in its own prefix, build/wineprefix-run (SORVINTA_RUN_PREFIX chooses another
# place), with a private sound server. A prefix made here starts with what this Wine can record:
# the AVI preset and system sound off (no Media Foundation encoders, no loopback capture).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
cmake -S . -B build/win -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build build/win -j "$(nproc)" --target Sorvinta

. "$root/scripts/wine-env.sh"
. "$root/scripts/pulse-env.sh"
trap 'wine_env_stop; pulse_env_stop' EXIT
# A kill from outside still stops the servers started here.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Our own sound server, whatever the machine has: Wine then always finds the same output and
# capture devices. Started before Wine so that every Wine process sees it.
pulse_env_start
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
    wine_env_xvfb 1920x1080
    echo "No X display: Sorvinta runs on the private screen $DISPLAY; Ctrl+C ends it." >&2
fi
prefix=${SORVINTA_RUN_PREFIX:-$root/build/wineprefix-run}
if [ -f "$prefix/system.reg" ]; then
    wine_env_reuse_prefix "$prefix"
else
    wine_env_prefix "$prefix"
    # Only a prefix made now: settings someone chose in an existing prefix stay theirs.
    wine reg add 'HKCU\Software\Vexa' /v Quality /t REG_DWORD /d 3 /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Vexa' /v Sound /t REG_DWORD /d 0 /f >/dev/null 2>&1
    echo "New Wine prefix $prefix: recording set to AVI 720p 15 fps with system sound off, as this Wine has no MP4 encoders and no loopback capture (the README tells how to undo it)." >&2
fi
"$root/scripts/wine-exec" "$root/build/win/app/Sorvinta.exe" "$@"
