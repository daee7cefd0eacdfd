#!/usr/bin/env bash
# Sealing the replay buffer: AES-256-GCM through CNG under Wine, one call per blob as the store
# makes it, for a slice's sound (19,200 bytes) and for a 1280x720 screen picture as JPEG, set
# against `openssl speed -evp aes-256-gcm` on the host at the same sizes. The file writes are
# timed apart, and whole appends through the store are shown beside them. Target: sealing takes
# at most 1.3 x OpenSSL's time per blob.
#
# scripts/bench.sh sources this file and calls bench_replay_seal with its Windows build folder,
# inside the X screen and Wine prefix it has set up. On its own:
#
#   scripts/bench-replay-seal.sh [--build-dir DIR]
#
# Returns non-zero when the target is missed or a measurement fails.

. "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

# OpenSSL's microseconds per blob of $1 bytes: the best of three one-second runs, so that a
# moment of load on the machine counts against us, not against the reference.
bench_replay_seal_openssl_us() {
    local bytes=$1 best= rate _
    for _ in 1 2 3; do
        rate=$(openssl speed -mr -evp aes-256-gcm -bytes "$bytes" -seconds 1 2>/dev/null |
            awk -F: '$1 == "+F" { print $4 }' | tail -1)
        [ -n "$rate" ] || continue
        if [ -z "$best" ] || awk -v a="$rate" -v b="$best" 'BEGIN { exit !(a > b) }'; then best=$rate; fi
    done
    [ -n "$best" ] || return 1
    awk -v n="$bytes" -v r="$best" 'BEGIN { printf "%.3f", n / r * 1e6 }'
}

bench_replay_seal() {
    local build=${1:-${build:-$root/build/win}}
    bench_build "$build" bench-replay-seal "the sealing benchmark" replay_seal_bench || return 1
    local out
    out=$(wine "$build/tests/tools/replay_seal_bench.exe" 2>/dev/null | tr -d '\r') || {
        echo "The sealing benchmark failed:" >&2
        echo "$out" >&2
        return 1
    }
    get() { awk -v k="$1" '$1 == k { print $2; exit }' <<<"$out"; }
    local jpeg sound_us picture_us
    jpeg=$(get jpeg_bytes)
    sound_us=$(get seal_us_sound)
    picture_us=$(get seal_us_picture)
    local ref_sound ref_picture
    ref_sound=$(bench_replay_seal_openssl_us 19200) && ref_picture=$(bench_replay_seal_openssl_us "$jpeg") || {
        echo "openssl speed gave no figure" >&2
        return 1
    }
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
    local r_sound r_picture
    r_sound=$(ratio "$sound_us" "$ref_sound")
    r_picture=$(ratio "$picture_us" "$ref_picture")
    echo
    echo "== Sealing the replay buffer: CNG AES-256-GCM under Wine against OpenSSL on the host (load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-44s %14s %14s %8s\n' "microseconds per blob" "Sorvinta" "OpenSSL" "ratio"
    printf '%-44s %14s %14s %8s\n' "sound, 19200 bytes" "$sound_us" "$ref_sound" "$r_sound"
    printf '%-44s %14s %14s %8s\n' "picture, 1280x720 JPEG, $jpeg bytes" "$picture_us" "$ref_picture" "$r_picture"
    echo "file write apart from sealing, us: sound $(get write_us_sound), picture $(get write_us_picture)"
    echo "whole append of one slice (picture + sound) through the store, us: $(get append_us)"
    local verdict=PASS
    awk -v a="$r_sound" -v b="$r_picture" 'BEGIN { exit !(a <= 1.3 && b <= 1.3) }' || verdict=FAIL
    echo "sealing <= 1.3 x OpenSSL's time at both sizes: sound ${r_sound} x, picture ${r_picture} x ($verdict)"
    [ "$verdict" = PASS ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    . "$(dirname "$0")/bench-alone.sh"
    bench_alone bench-replay-seal bench_replay_seal "$@"
fi
