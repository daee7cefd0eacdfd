#!/usr/bin/env bash
# What the game mode costs, in two pairs under Wine:
#
# - Key latency: SendInput to the WM_KEYDOWN in the focused window, with the in-game key reader
#   serving that window (four slots, none of them the key pressed) against a bare pass-through
#   low-level hook (tests/tools/game_keys_bench). Eight rounds of 250 keys each way, the order
#   turning every round, after one warm-up of each. Target: median and 99th percentile of all
#   2,000 keys at most 1.2 x the bare hook's.
# - Idle CPU: Sorvinta.exe's own CPU time (utime + stime of its Wine process) with the test game
#   (tests/tools/game_window --unity) in front, against the same time with an ordinary window
#   in front (a 900x600 window of a plain class). Ordinary, game, game, ordinary, 15 s each.
#   Target: at most 1.5 x the ordinary window's.
#
# scripts/bench.sh sources this file and calls bench_game with its Windows build folder, inside
# the X screen and Wine prefix it has set up. On its own (about 2 minutes):
#
#   scripts/bench-game.sh [--build-dir DIR]
#
# Returns non-zero when a target is missed or a measurement fails.

. "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

# Median and nearest-rank 99th percentile of numbers, one a line: "median p99".
bench_game_percentiles() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (!NR) { print "? ?"; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        r = int((NR * 99 + 99) / 100)
        printf "%.1f %.1f\n", m, v[r] }'
}

bench_game_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "?" }'
}

bench_game_keys() {
    local build=$1 tool=$1/tests/tools/game_keys_bench.exe
    local samples
    samples=$(mktemp -d /tmp/sorvinta-game-keys.XXXXXX)
    # One run; with KEEP its samples go to $samples/MODE; prints "median/p99".
    bench_game_run() {
        local out
        out=$(wine "$tool" --mode "$1" --keys "$2" 2>/dev/null | tr -d '\r') || {
            echo "The key latency tool failed in mode $1:" >&2
            grep -v '^samples_us' <<<"$out" >&2
            return 1
        }
        local lost
        lost=$(awk '$1 == "lost" { print $2 }' <<<"$out")
        [ "$lost" = 0 ] || {
            echo "$lost of $2 keys never reached the window in mode $1" >&2
            return 1
        }
        if [ -n "${3:-}" ]; then
            awk '$1 == "samples_us" { for (i = 2; i <= NF; i++) print $i }' <<<"$out" >>"$samples/$1"
        fi
        awk '$1 == "median_us" { m = $2 } $1 == "p99_us" { p = $2 } END { printf "%s/%s", m, p }' <<<"$out"
    }
    local status=0 round rounds=() first second
    bench_game_run bare 200 >/dev/null && bench_game_run gamekeys 200 >/dev/null || status=1
    for round in 1 2 3 4 5 6 7 8; do
        [ "$status" = 0 ] || break
        if ((round % 2)); then first=bare second=gamekeys; else first=gamekeys second=bare; fi
        local a b
        a=$(bench_game_run $first 250 keep) && b=$(bench_game_run $second 250 keep) || {
            status=1
            break
        }
        if [ "$first" = bare ]; then rounds+=("$b|$a"); else rounds+=("$a|$b"); fi
    done
    if [ "$status" != 0 ]; then
        rm -rf "$samples"
        return 1
    fi
    local ours_median ours_p99 plain_median plain_p99
    read -r ours_median ours_p99 <<<"$(bench_game_percentiles <"$samples/gamekeys")"
    read -r plain_median plain_p99 <<<"$(bench_game_percentiles <"$samples/bare")"
    local keys_each
    keys_each=$(wc -l <"$samples/gamekeys")
    rm -rf "$samples"
    local r_median r_p99
    r_median=$(bench_game_ratio "$ours_median" "$plain_median")
    r_p99=$(bench_game_ratio "$ours_p99" "$plain_p99")
    echo
    echo "== Key latency, SendInput to WM_KEYDOWN, with the in-game key reader against a bare hook ($keys_each keys each, load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-44s %14s %14s %8s\n' "microseconds" "key reader" "bare hook" "ratio"
    printf '%-44s %14s %14s %8s\n' "median" "$ours_median" "$plain_median" "$r_median"
    printf '%-44s %14s %14s %8s\n' "99th percentile" "$ours_p99" "$plain_p99" "$r_p99"
    echo "each round, key reader|bare hook median/p99 us: ${rounds[*]}"
    local verdict=PASS
    awk -v a="$r_median" -v b="$r_p99" 'BEGIN { exit !(a <= 1.2 && b <= 1.2) }' || verdict=FAIL
    echo "key latency with the key reader <= 1.2 x the bare hook's: median ${r_median} x, p99 ${r_p99} x ($verdict)"
    [ "$verdict" = PASS ]
}

bench_game_idle() {
    local build=$1 tools=$1/tests/tools
    local driver=$tools/app_driver.exe settle=3 span=15
    local work
    work=$(mktemp -d /tmp/sorvinta-game-idle.XXXXXX)
    wine "$driver" reg-clear >/dev/null 2>&1
    wine "$build/app/Sorvinta.exe" </dev/null >/dev/null 2>&1 &
    local program=$!
    bench_game_stop_program() {
        if kill -0 "$program" 2>/dev/null; then
            wine "$driver" command 14 >/dev/null 2>&1
            local _
            for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
            kill "$program" >/dev/null 2>&1 || true
        fi
        wait "$program" 2>/dev/null || true
        rm -rf "$work"
    }
    local found
    found=$(wine "$driver" wait-window 20000 2>/dev/null | tr -d '\r' | awk '$1 == "window.found" { print $2 }')
    # The launcher execs into the program: its process id is the program's own Wine process.
    if [ "$found" != 1 ] || ! tr '\0' ' ' <"/proc/$program/cmdline" 2>/dev/null | grep -q 'Sorvinta\.exe'; then
        echo "Sorvinta.exe did not start its own window (another copy running?)" >&2
        bench_game_stop_program
        return 1
    fi
    sleep "$settle"  # start-up work that is done once
    local ticks
    ticks=$(getconf CLK_TCK)
    bench_game_cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$program/stat"; }
    declare -A idle=()
    local kind half=0 failed=
    for kind in ordinary game game ordinary; do
        half=$((half + 1))
        local out=$work/$half.out args
        if [ "$kind" = game ]; then
            args=(--unity --title "Copper Lagoon")
        else
            args=(--size 900 600 --at 100 100 --title "Notes")
        fi
        # Ended by us once measured; its own limit only guards against a lost run.
        wine "$tools/game_window.exe" "${args[@]}" --seconds $((settle + span + 30)) >"$out" 2>/dev/null &
        local window=$! _
        for _ in $(seq 100); do grep -q '^ready 1' "$out" 2>/dev/null && break; sleep 0.1; done
        local mine front
        mine=$(tr -d '\r' <"$out" | awk '$1 == "window" { print $2 }')
        front=$(tr -d '\r' <"$out" | awk '$1 == "foreground" { print $2 }')
        if [ -z "$mine" ] || [ "$mine" != "$front" ]; then
            failed="the $kind window did not come to the front"
            kill "$window" >/dev/null 2>&1 || true
            wait "$window" 2>/dev/null || true
            break
        fi
        sleep "$settle"  # the program's timer notices the new window and does its one-off work
        local t0 t1 n0 n1
        t0=$(bench_game_cpu_ticks)
        n0=$(ls "/proc/$program/task" | wc -l)
        sleep "$span"
        t1=$(bench_game_cpu_ticks)
        n1=$(ls "/proc/$program/task" | wc -l)
        if ! kill -0 "$program" 2>/dev/null; then
            failed="Sorvinta.exe ended while the $kind window was in front"
            kill "$window" >/dev/null 2>&1 || true
            wait "$window" 2>/dev/null || true
            break
        fi
        # Afterwards, so that asking does not count: the window must have stayed in front.
        if [ "$(wine "$driver" window w 2>/dev/null | tr -d '\r' | awk '$1 == "w.foreground" { print $2 }')" = 1 ]; then
            failed="Sorvinta's window came in front of the $kind window"
        fi
        kill "$window" >/dev/null 2>&1 || true
        wait "$window" 2>/dev/null || true
        [ -n "$failed" ] && break
        idle[$kind.ticks]=$((${idle[$kind.ticks]:-0} + t1 - t0))
        idle[$kind.halves]="${idle[$kind.halves]:-}$(awk -v t=$((t1 - t0)) -v k="$ticks" 'BEGIN { printf " %.2f", t / k }')"
        idle[$kind.threads]="${idle[$kind.threads]:-}${idle[$kind.threads]:+ }$n0-$n1"
    done
    bench_game_stop_program
    if [ -n "$failed" ]; then
        echo "The idle CPU pair failed: $failed" >&2
        return 1
    fi
    local game ordinary ratio
    game=$(awk -v t="${idle[game.ticks]}" -v k="$ticks" 'BEGIN { printf "%.2f", t / k }')
    ordinary=$(awk -v t="${idle[ordinary.ticks]}" -v k="$ticks" 'BEGIN { printf "%.2f", t / k }')
    ratio=$(bench_game_ratio "${idle[game.ticks]}" "${idle[ordinary.ticks]}")
    echo
    echo "== Sorvinta.exe idle with a game in front against an ordinary window ($((2 * span)) s each, load $(cut -d' ' -f1 /proc/loadavg))"
    printf '%-44s %14s %14s %8s\n' "" "game" "ordinary" "ratio"
    printf '%-44s %14s %14s %8s\n' "CPU s, own process (utime + stime)" "$game" "$ordinary" "$ratio"
    printf '%-44s %14s %14s\n' "  each ${span} s" "${idle[game.halves]# }" "${idle[ordinary.halves]# }"
    printf '%-44s %14s %14s\n' "  its threads, at start-end of each" "${idle[game.threads]}" "${idle[ordinary.threads]}"
    local verdict=PASS
    awk -v r="$ratio" 'BEGIN { exit !(r != "?" && r <= 1.5) }' || verdict=FAIL
    echo "idle CPU with a game in front <= 1.5 x with an ordinary window: ${ratio} x ($verdict)"
    [ "$verdict" = PASS ]
}

bench_game() {
    local build=${1:-${build:-$root/build/win}}
    bench_build "$build" bench-game "the game mode's benchmark" game_keys_bench game_window app_driver Sorvinta || return 1
    local status=0
    bench_game_keys "$build" || status=1
    bench_game_idle "$build" || status=1
    return $status
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    . "$(dirname "$0")/bench-alone.sh"
    bench_alone bench-game bench_game "$@"
fi
