#!/usr/bin/env bash
# The quick panel from its key to its picture on screen in the real program under Wine: Alt+Z
# sent as input, the panel counted as painted when its record button's colour shows where it
# must appear. Once with a recordings folder of 10,000 recordings in 100 day folders, once with
# an empty one, median of five presses each after the first (which also creates the window).
#
# scripts/bench.sh may source this file and call bench_panel with its Windows build folder,
# inside the X screen and Wine prefix it has set up. On its own:
#
#   scripts/bench-panel.sh [--build-dir DIR]
#
# Returns non-zero when a measurement fails.

. "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

bench_panel() {
    local build=${1:-${build:-$root/build/win}}
    bench_build "$build" bench-panel "the panel benchmark" panel_bench Sorvinta || return 1
    local out
    out=$(wine "$build/tests/tools/panel_bench.exe" "$(winepath -w "$build/app/Sorvinta.exe")" 2>/dev/null | tr -d '\r') || {
        echo "The panel benchmark failed:" >&2
        echo "$out" >&2
        return 1
    }
    get() { awk -v k="$1" '$1 == k { print $2; exit }' <<<"$out"; }
    [ -n "$(get tree_ms)" ] && [ -n "$(get empty_ms)" ] || {
        echo "The panel benchmark gave no figure:" >&2
        echo "$out" >&2
        return 1
    }
    echo
    echo "== The quick panel from Alt+Z to painted under Wine (load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-44s %14s %14s\n' "milliseconds" "first press" "median of 5"
    printf '%-44s %14s %14s\n' "$(get recordings) recordings in 100 day folders" "$(get tree_first_ms)" "$(get tree_ms)"
    printf '%-44s %14s %14s\n' "an empty recordings folder" "$(get empty_first_ms)" "$(get empty_ms)"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    . "$(dirname "$0")/bench-alone.sh"
    bench_alone bench-panel bench_panel "$@"
fi
