#!/usr/bin/env bash
# The self-update's two costs under Wine, each against its plain counterpart in the same run:
# - a 16 MiB installer from the local HTTPS test server (tests/tools/update_server.py), fetched
#   and checked (size, "MZ", SHA-256) by the product's own code, against `curl` fetching the same
#   file and `sha256sum` on it; median of twelve each. Target: at most 1.3 x curl.
# - installUpdate, the time it blocks the window (write and flush the new file and its zone
#   mark, two moves, the read-back, the start of the new version), against the two plain moves
#   of the same files; median of five each. Target: under 0.5 s. Both are printed.
#
# scripts/bench.sh may source this file and call bench_update with its Windows build folder,
# inside the X screen and Wine prefix it has set up. On its own:
#
#   scripts/bench-update.sh [--build-dir DIR]
#
# Returns non-zero when a target is missed or a measurement fails.

. "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

bench_update() {
    local build=${1:-${build:-$root/build/win}}
    bench_build "$build" bench-update "the update benchmark" update_bench cert_store || return 1
    local tools=$build/tests/tools work
    work=$(mktemp -d /tmp/sorvinta-update-bench.XXXXXX)
    local server_pid=
    winpath() { echo "Z:${1//\//\\}"; }
    local trusted=0
    finish() {
        [ "$trusted" = 1 ] && wine "$tools/cert_store.exe" remove "$(winpath "$work/state/ca.der")" >/dev/null 2>&1
        if [ -n "$server_pid" ]; then
            touch "$work/state/stop"
            wait "$server_pid" 2>/dev/null || true
        fi
        rm -rf "$work"
    }

    # The installer: the benchmark's own program padded to 16 MiB, so that the swap can start it.
    local size=16777216
    mkdir -p "$work/served" "$work/state"
    cp "$tools/update_bench.exe" "$work/payload.exe"
    truncate -s "$size" "$work/payload.exe"
    cp "$work/payload.exe" "$work/served/Vexa-1.24.0.exe"
    local digest
    digest=$(sha256sum "$work/payload.exe" | cut -d' ' -f1)

    python3 "$root/tests/tools/update_server.py" --root "$work/served" --state "$work/state" --lifetime 900 \
        >/dev/null 2>&1 &
    server_pid=$!
    local i
    for i in $(seq 200); do
        [ -s "$work/state/port" ] && break
        sleep 0.05
    done
    local port
    port=$(cat "$work/state/port" 2>/dev/null)
    if [ -z "$port" ]; then
        echo "The update benchmark's server did not start." >&2
        finish
        return 1
    fi
    if ! wine "$tools/cert_store.exe" add "$(winpath "$work/state/ca.der")" >/dev/null 2>&1; then
        echo "The update benchmark could not trust its server's CA." >&2
        finish
        return 1
    fi
    trusted=1

    local ours=() fetches=() checks=() plain=() out round t0 t1
    ours_block() {
        out=$(wine "$tools/update_bench.exe" download "$port" 1.24.0 "$size" "$digest" 7 2>/dev/null | tr -d '\r')
        if grep -q '^error' <<<"$out" || ! grep -q '^download_ms' <<<"$out"; then
            echo "The product's download failed: $out" >&2
            return 1
        fi
        # The first round pays for the connection's set-up in a fresh process.
        ours+=($(awk '$1 == "download_ms" { n++; if (n > 1) print $2 }' <<<"$out"))
        fetches+=($(awk '$1 == "fetch_ms" { n++; if (n > 1) print $2 }' <<<"$out"))
        checks+=($(awk '$1 == "check_ms" { n++; if (n > 1) print $2 }' <<<"$out"))
    }
    curl_block() {
        for round in 1 2 3 4 5 6 7; do
            t0=$(date +%s%N)
            curl -s --fail --cacert "$work/state/ca.pem" -o "$work/fetched.exe" \
                "https://localhost:$port/Vexa-1.24.0.exe" || return 1
            [ "$(sha256sum "$work/fetched.exe" | cut -d' ' -f1)" = "$digest" ] || return 1
            t1=$(date +%s%N)
            [ "$round" -gt 1 ] && plain+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')")
        done
        return 0
    }
    if ! { ours_block && curl_block && curl_block && ours_block; }; then
        echo "A download of the update benchmark failed." >&2
        finish
        return 1
    fi
    median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "?" }'; }
    local ours_ms plain_ms ratio
    ours_ms=$(echo "${ours[*]}" | median)
    plain_ms=$(echo "${plain[*]}" | median)
    ratio=$(awk -v a="$ours_ms" -v b="$plain_ms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "?" }')

    # The swap: each round in a folder of its own, as the program's own file.
    local install=() renames=() folder
    for round in 1 2 3 4 5 6; do
        for kind in install renames; do
            folder=$work/$kind-$round
            mkdir -p "$folder"
            cp "$tools/update_bench.exe" "$folder/Sorvinta.exe"
            out=$(wine "$folder/Sorvinta.exe" "$kind" "$(winpath "$work/payload.exe")" 2>/dev/null | tr -d '\r')
            if [ "$kind" = install ]; then
                if ! grep -qx 'installed 1' <<<"$out"; then
                    echo "The update benchmark's installation failed: $out" >&2
                    finish
                    return 1
                fi
                [ "$round" -gt 1 ] && install+=("$(awk '$1 == "install_ms" { print $2 }' <<<"$out")")
            else
                [ "$round" -gt 1 ] && renames+=("$(awk '$1 == "renames_ms" { print $2 }' <<<"$out")")
            fi
        done
    done
    local install_ms renames_ms
    install_ms=$(echo "${install[*]}" | median)
    renames_ms=$(echo "${renames[*]}" | median)
    finish

    local verdict_download=PASS verdict_install=PASS
    awk -v r="$ratio" 'BEGIN { exit !(r <= 1.3) }' || verdict_download=FAIL
    awk -v t="$install_ms" 'BEGIN { exit !(t < 500) }' || verdict_install=FAIL
    echo
    echo "== The update: a 16 MiB installer over local HTTPS and the file swap under Wine (load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-52s %12s %12s %8s\n' "milliseconds, median" "Sorvinta" "plain" "ratio"
    printf '%-52s %12s %12s %8s\n' "download and check / curl and sha256sum" "$ours_ms" "$plain_ms" "$ratio"
    printf '%-52s %12s\n' "  of which WinHTTP's download" "$(echo "${fetches[*]}" | median)"
    printf '%-52s %12s\n' "  and the size, \"MZ\" and CNG SHA-256 check" "$(echo "${checks[*]}" | median)"
    printf '%-52s %12s %12s\n' "installUpdate / the two moves alone" "$install_ms" "$renames_ms"
    echo "download and check: ${ours[*]}"
    echo "curl and sha256sum: ${plain[*]}"
    echo "installUpdate:      ${install[*]}"
    echo "two moves:          ${renames[*]}"
    echo "download and check <= 1.3 x curl and sha256sum: ${ratio} x ($verdict_download)"
    echo "installUpdate blocks the window < 500 ms: ${install_ms} ms ($verdict_install)"
    [ "$verdict_download" = PASS ] && [ "$verdict_install" = PASS ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    . "$(dirname "$0")/bench-alone.sh"
    bench_alone bench-update bench_update "$@"
fi
