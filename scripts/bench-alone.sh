# Runs one benchmark function of a scripts/bench-*.sh file on its own, in the set-up that
# scripts/bench.sh would have made for it: the Windows build configured, a private X screen and
# the benchmark's Wine prefix. Sourced by those files when they are run directly:
#
#   bench_alone NAME FUNCTION [--build-dir DIR]
bench_alone() {
    local name=$1 function=$2
    shift 2
    set -euo pipefail
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    cd "$root"
    build=$root/build/win
    while (($#)); do
        case $1 in
        --build-dir) build=$(realpath -m "$2"); shift 2 ;;
        *) echo "usage: scripts/$name.sh [--build-dir DIR]" >&2; exit 2 ;;
        esac
    done
    mkdir -p "$root/build"
    local log=$root/build/$name-configure.log
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >"$log" 2>&1 || {
        tail -30 "$log" >&2
        exit 1
    }
    . "$root/scripts/wine-env.sh"
    trap wine_env_stop EXIT
    wine_env_xvfb 1280x720
    wine_env_reuse_prefix "$root/build/bench-prefix"
    "$function" "$build"
}
