#!/usr/bin/env bash
# Rebuilding the quick panel's list on a large recordings folder: 10,000 recordings in 100 day
# folders under Wine, the rebuild set against a bare walk making the same searches (both
# prefixes' patterns on the root and each day folder) and only counting entries, in the same run,
# median of five each. Target: the rebuild takes at most 1.2 x the walk (the median of the five
# rounds' ratios, each round's pair run back to back).
#
# scripts/bench.sh may source this file and call bench_catalogue with its Windows build folder,
# inside the X screen and Wine prefix it has set up. On its own:
#
#   scripts/bench-catalogue.sh [--build-dir DIR]
#
# Returns non-zero when the target is missed or a measurement fails.

. "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

bench_catalogue() {
    local build=${1:-${build:-$root/build/win}}
    bench_build "$build" bench-catalogue "the catalogue benchmark" catalogue_bench || return 1
    local out
    out=$(wine "$build/tests/tools/catalogue_bench.exe" 2>/dev/null | tr -d '\r') || {
        echo "The catalogue benchmark failed:" >&2
        echo "$out" >&2
        return 1
    }
    get() { awk -v k="$1" '$1 == k { print $2; exit }' <<<"$out"; }
    local walk rebuild paired ratio
    walk=$(get walk_ms)
    rebuild=$(get rebuild_ms)
    paired=$(get paired_ratio)
    [ -n "$walk" ] && [ -n "$rebuild" ] && [ -n "$paired" ] || {
        echo "The catalogue benchmark gave no figure:" >&2
        echo "$out" >&2
        return 1
    }
    ratio=$(awk -v a="$rebuild" -v b="$walk" 'BEGIN { printf "%.2f", a / b }')
    echo
    echo "== The recent list on $(get recordings) recordings in $(get day_folders) day folders under Wine (load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-44s %14s %14s %8s\n' "milliseconds, median of five" "rebuild" "bare walk" "ratio"
    printf '%-44s %14s %14s %8s\n' "$(get recent_rows) rows kept, $(get walk_entries) entries walked" "$rebuild" "$walk" "$ratio"
    echo "each round, rebuild/walk ms:$(awk '$1 == "rounds_ms" { $1 = ""; print; exit }' <<<"$out")"
    # Judged on the rounds' own ratios: a rebuild and a walk run back to back share the load of
    # the moment, which the two medians, taken apart, do not.
    local verdict=PASS
    awk -v r="$paired" 'BEGIN { exit !(r <= 1.2) }' || verdict=FAIL
    echo "rebuild <= 1.2 x the bare walk, median of the rounds' ratios: ${paired} x ($verdict)"
    [ "$verdict" = PASS ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    . "$(dirname "$0")/bench-alone.sh"
    bench_alone bench-catalogue bench_catalogue "$@"
fi
