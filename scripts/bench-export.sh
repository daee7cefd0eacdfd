#!/usr/bin/env bash
# What the recordings library's export and gallery cost, in two pairs under Wine:
#
# - The export: 10 to 50 s of a 60-s 1280x720 recording (H.264 and AAC at 30 frames a second,
#   made here by the host's FFmpeg) copied by the export's own worker (tests/tools/export_bench,
#   hardware on, so NVENC through the test FFmpeg comes first, which hands x264 to the Linux
#   ffmpeg) against the Linux ffmpeg running the same command on the same file. Three rounds,
#   the order turning every round. Target: the export's wall time at most 1.1 x FFmpeg's (the
#   median of the rounds' own ratios).
# - One keystroke in the gallery's order-number field over 10,000 recordings, every one of which
#   it keeps, so the list is refilled and repainted (tests/tools/gallery_bench), against filling a
#   bare list box of the same style and size with the same names. Nine rounds after a warm-up.
#   Target: at most 1.5 x the bare list (the median of the rounds' own ratios).
#
# scripts/bench.sh sources this file and calls bench_export with its Windows build folder,
# inside the X screen and Wine prefix it has set up. On its own (about 2 minutes):
#
#   scripts/bench-export.sh [--build-dir DIR]
#
# Returns non-zero when a target is missed or a measurement fails.

. "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

bench_export_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "?" }'
}

bench_export_median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "?" }'
}

bench_export_copy() {
    local build=$1
    local folder=$WINEPREFIX/drive_c/bench-export
    rm -rf "$folder"
    mkdir -p "$folder"
    local source="$folder/Sorvinta 2025-03-14 09-05-33 — Заказ 77.mp4"
    if ! ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi \
        -i sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 -preset veryfast -b:v 6M -g 60 \
        -pix_fmt yuv420p -c:a aac -b:a 160k "$source"; then
        echo "The 60-s recording could not be made." >&2
        return 1
    fi
    local source_win bridge_win
    source_win=$(winepath -w "$source" 2>/dev/null)
    bridge_win=$(winepath -w "$build/tests/tools/ffmpeg.exe" 2>/dev/null)
    local ours=() theirs=() ratios=() args=() out

    bench_export_ours() {
        # From the tools' folder: a build through ccache names the relay script relative to it.
        out=$(cd "$build/tests/tools" && wine ./export_bench.exe "$source_win" "$bridge_win" 10 50 2>/dev/null |
            tr -d '\r')
        local ms result
        ms=$(awk '$1 == "export_ms" { print $2; exit }' <<<"$out")
        result=$(awk '$1 == "result" { sub(/^result /, ""); print; exit }' <<<"$out")
        mapfile -t args < <(awk '$1 == "linux_arg" { sub(/^linux_arg /, ""); print }' <<<"$out")
        if [ -z "$ms" ] || [ -z "$result" ] || [ ! -f "$result" ] ||
            [ "$(awk '$1 == "used_nvenc" { print $2; exit }' <<<"$out")" != 1 ]; then
            echo "The export failed:" >&2
            echo "$out" >&2
            return 1
        fi
        bench_export_check "$result" || return 1
        rm -f "$result"
        ours+=("$ms")
    }
    # The same arguments, the work file of the export just made as the output.
    bench_export_theirs() {
        local output=${args[-1]} start end
        rm -f "$output"
        start=$(date +%s%N)
        /usr/bin/ffmpeg "${args[@]}" </dev/null || {
            echo "The Linux ffmpeg failed on: ${args[*]}" >&2
            return 1
        }
        end=$(date +%s%N)
        bench_export_check "$output" || return 1
        rm -f "$output"
        theirs+=("$(((end - start) / 1000000))")
    }
    bench_export_check() {
        local duration
        duration=$(ffprobe -v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "$1")
        awk -v d="$duration" 'BEGIN { exit !(d > 39.8 && d < 40.2) }' || {
            echo "$1 lasts ${duration} s, not 40 s" >&2
            return 1
        }
    }

    local round
    # The first run of each only learns the command and fills the caches.
    bench_export_ours || return 1
    bench_export_theirs || return 1
    ours=() theirs=()
    for round in 1 2 3; do
        if ((round % 2)); then
            bench_export_ours && bench_export_theirs || return 1
        else
            bench_export_theirs && bench_export_ours || return 1
        fi
        ratios+=("$(bench_export_ratio "${ours[-1]}" "${theirs[-1]}")")
    done
    rm -rf "$folder"
    local ours_median theirs_median paired
    ours_median=$(printf '%s\n' "${ours[@]}" | bench_export_median)
    theirs_median=$(printf '%s\n' "${theirs[@]}" | bench_export_median)
    paired=$(printf '%s\n' "${ratios[@]}" | bench_export_median)
    echo
    echo "== The export of 10 to 50 s of a 60-s 1280x720 recording (load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-44s %14s %14s %8s\n' "wall milliseconds, median of three" "export" "Linux ffmpeg" "ratio"
    printf '%-44s %14s %14s %8s\n' "through the test FFmpeg, x264 for NVENC" "$ours_median" "$theirs_median" \
        "$(bench_export_ratio "$ours_median" "$theirs_median")"
    local each="" i
    for i in "${!ours[@]}"; do each+=" ${ours[$i]}/${theirs[$i]}"; done
    echo "each round, export/ffmpeg ms:$each"
    local verdict=PASS
    awk -v r="$paired" 'BEGIN { exit !(r <= 1.1) }' || verdict=FAIL
    echo "export <= 1.1 x the Linux ffmpeg, median of the rounds' ratios: ${paired} x ($verdict)"
    [ "$verdict" = PASS ]
}

bench_export_gallery() {
    local build=$1 out
    out=$(wine "$build/tests/tools/gallery_bench.exe" 2>/dev/null | tr -d '\r') || {
        echo "The gallery benchmark failed:" >&2
        echo "$out" >&2
        return 1
    }
    get() { awk -v k="$1" '$1 == k { print $2; exit }' <<<"$out"; }
    local keystroke bare paired
    keystroke=$(get keystroke_ms)
    bare=$(get bare_ms)
    paired=$(get paired_ratio)
    [ -n "$keystroke" ] && [ -n "$bare" ] && [ -n "$paired" ] || {
        echo "The gallery benchmark gave no figure:" >&2
        echo "$out" >&2
        return 1
    }
    echo
    echo "== One keystroke in the gallery's order field over $(get recordings) recordings (load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-44s %14s %14s %8s\n' "milliseconds, median of nine" "keystroke" "bare list" "ratio"
    printf '%-44s %14s %14s %8s\n' "every recording kept, list refilled, painted" "$keystroke" "$bare" \
        "$(bench_export_ratio "$keystroke" "$bare")"
    echo "each round, keystroke/bare ms:$(awk '$1 == "rounds_ms" { $1 = ""; print; exit }' <<<"$out")"
    echo "the gallery's opening on that folder (listing and sorting): $(get open_ms) ms"
    local verdict=PASS
    awk -v r="$paired" 'BEGIN { exit !(r <= 1.5) }' || verdict=FAIL
    echo "keystroke <= 1.5 x the bare list, median of the rounds' ratios: ${paired} x ($verdict)"
    [ "$verdict" = PASS ]
}

bench_export() {
    local build=${1:-${build:-$root/build/win}}
    bench_build "$build" bench-export "the export benchmarks" export_bench gallery_bench ffmpeg || return 1
    local status=0
    bench_export_copy "$build" || status=1
    bench_export_gallery "$build" || status=1
    return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    . "$(dirname "$0")/bench-alone.sh"
    bench_alone bench-export bench_export "$@"
fi
