# Sourced by the scripts/bench-*.sh files: builds the tools a benchmark runs in the Windows build
# folder, and on failure shows the log's end and says where the whole log is.
#
#   bench_build BUILD NAME WHAT TARGET...    (the log: build/NAME-build.log)
bench_build() {
    local build=$1 name=$2 what=$3
    shift 3
    local log=$root/build/$name-build.log
    cmake --build "$build" -j "$(nproc)" --target "$@" >"$log" 2>&1 && return 0
    tail -30 "$log" >&2
    echo "The Windows build of $what failed; the whole log is in $log" >&2
    return 1
}
