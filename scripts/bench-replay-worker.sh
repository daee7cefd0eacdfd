# The replay buffer against the platform's floor, sourced by scripts/bench.sh: the worker
# buffering the busy 1920x1080 screen (1280x720 pictures, 10 a second, JPEG quality 70,
# sealed into its segments) against a bare loop of the same GDI grab and JPEG encode at that
# rate (tests/tools/bare_capture_loop) that keeps nothing. Runs bare, ours, ours, bare so that
# a drift of the machine's load falls on both alike, then times the save of a full minute.
#
# Uses what bench.sh has set up: $build, $tools, $work, $seconds, the Wine environment, the
# busy picture ($busy_pid), value and verdict. Prints CPU seconds per buffered second, late
# steps (slices that repeat the picture before them) and the 600-slice save's time.

. "$(dirname "${BASH_SOURCE[0]}")/bench-build.sh"

# Keeps a busy picture on the screen: bench.sh's while it runs, else one of our own.
replay_busy_pid=
replay_ensure_busy() {
    if [ -n "${busy_pid:-}" ] && kill -0 "$busy_pid" 2>/dev/null; then return; fi
    if [ -n "$replay_busy_pid" ] && kill -0 "$replay_busy_pid" 2>/dev/null; then return; fi
    wine "$tools/busy_screen.exe" --seconds 600 >"$work/replay-busy.log" 2>/dev/null &
    replay_busy_pid=$!
    sleep 2
}

replay_stop_busy() {
    if [ -n "$replay_busy_pid" ]; then
        kill "$replay_busy_pid" >/dev/null 2>&1 || true
        wait "$replay_busy_pid" 2>/dev/null || true
        replay_busy_pid=
    fi
}

# One run: bare or ours; adds its CPU, its buffered milliseconds and its late steps.
replay_pair_run() {
    local kind=$1 round=$2 out=$work/replay.$1.$2.out
    replay_ensure_busy
    if [ "$kind" = bare ]; then
        wine "$tools/bare_capture_loop.exe" --seconds "$seconds" --rate 10 --height 720 --quality 70 \
            >"$out" 2>/dev/null || {
            echo "the bare capture loop failed" >&2
            cat "$out" >&2
            return 1
        }
        replay[bare.cpu]=$(awk -v a="${replay[bare.cpu]:-0}" -v c="$(value "$out" cpu_ms)" 'BEGIN { print a + c }')
        replay[bare.ms]=$(awk -v a="${replay[bare.ms]:-0}" -v s="$(value "$out" elapsed_ms)" 'BEGIN { print a + s }')
        replay[bare.late]=$((${replay[bare.late]:-0} + $(value "$out" late)))
        return
    fi
    local folder=$work/replay-$round
    mkdir -p "$folder"
    wine "$tools/replay_worker.exe" --seconds "$seconds" --folder "Z:${folder//\//\\}" >"$out" 2>/dev/null || true
    local file
    file=$(value "$out" unix_1)
    if [ -n "$(value "$out" error)" ] || [ -z "$file" ]; then
        echo "the replay worker failed: $(value "$out" error)" >&2
        cat "$out" >&2
        return 1
    fi
    # CPU and time up to the request: the buffering alone, not the save.
    replay[ours.cpu]=$(awk -v a="${replay[ours.cpu]:-0}" -v c="$(value "$out" cpu_ms_1)" 'BEGIN { print a + c }')
    replay[ours.ms]=$(awk -v a="${replay[ours.ms]:-0}" -v s="$(value "$out" buffered_ms_1)" 'BEGIN { print a + s }')
    "$avi_frames" "$file" >"$work/replay.$round.frames"
    local chunks distinct
    chunks=$(value "$work/replay.$round.frames" chunks)
    distinct=$(value "$work/replay.$round.frames" distinct)
    replay[ours.late]=$((${replay[ours.late]:-0} + chunks - distinct))
    replay[ours.slices]=$((${replay[ours.slices]:-0} + chunks))
    rm -f "$file"
}

bench_replay_worker() {
    declare -gA replay=()
    bench_build "$build" bench-replay "the replay benchmark" replay_worker bare_capture_loop busy_screen || return 1
    echo
    echo "== The replay buffer against a bare capture loop (1920x1080 -> 1280x720, 10 fps, ${seconds} s each, twice)"
    replay_pair_run bare 1 && replay_pair_run ours 1 && replay_pair_run ours 2 && replay_pair_run bare 2 || {
        replay_stop_busy
        return 1
    }
    local k
    for k in ours bare; do
        replay[$k.per_s]=$(awk -v c="${replay[$k.cpu]}" -v s="${replay[$k.ms]}" 'BEGIN { printf "%.3f", c / s }')
    done
    printf '%-44s %14s %14s\n' "" "replay buffer" "bare loop"
    printf '%-44s %14s %14s\n' "CPU s per buffered s (own process)" "${replay[ours.per_s]}" "${replay[bare.per_s]}"
    printf '%-44s %14s %14s\n' "late steps (repeated pictures / skipped)" "${replay[ours.late]}" "${replay[bare.late]}"
    echo "slices in the two saved replays: ${replay[ours.slices]}"
    replay[ratio]=$(awk -v a="${replay[ours.per_s]}" -v b="${replay[bare.per_s]}" \
        'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "?" }')
    echo "replay buffer CPU per buffered second <= 1.1 x the bare loop's: ${replay[ratio]} x ($(verdict "${replay[ratio]} <= 1.1"))"

    # The save of a full buffer: 600 slices unsealed and written out.
    local out=$work/replay.minute.out folder=$work/replay-minute
    mkdir -p "$folder"
    replay_ensure_busy
    wine "$tools/replay_worker.exe" --seconds 61 --folder "Z:${folder//\//\\}" >"$out" 2>/dev/null || true
    replay_stop_busy
    if [ -n "$(value "$out" error)" ] || [ -z "$(value "$out" unix_1)" ]; then
        echo "the replay worker failed: $(value "$out" error)" >&2
        return 1
    fi
    echo "saving $(value "$out" requested_1) slices ($(stat -c %s "$(value "$out" unix_1)") bytes): $(value "$out" save_ms_1) ms"
    rm -f "$(value "$out" unix_1)"
}

# Run on its own (scripts/bench-replay-worker.sh [--seconds N]): the same set-up bench.sh makes.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    root=$(cd "$(dirname "$0")/.." && pwd)
    cd "$root"
    seconds=20
    [ "${1:-}" = --seconds ] && seconds=$2
    build=$root/build/win
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
    tools=$build/tests/tools
    avi_frames=$root/build/bench-tools/avi_frames
    if [ ! -x "$avi_frames" ] || [ "$root/scripts/avi_frames.cpp" -nt "$avi_frames" ]; then
        mkdir -p "$(dirname "$avi_frames")"
        g++ -O2 -std=c++20 -o "$avi_frames" "$root/scripts/avi_frames.cpp"
    fi
    work=$(mktemp -d /tmp/sorvinta-bench.XXXXXX)
    . "$root/scripts/wine-env.sh"
    trap 'replay_stop_busy; wine_env_stop; rm -rf "$work"' EXIT
    wine_env_xvfb 1920x1080
    wine_env_reuse_prefix "$root/build/bench-prefix"
    value() { tr -d '\r' <"$1" | awk -v k="$2" '$1 == k { sub(/^[^ ]+ /, ""); print; exit }'; }
    verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
    echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews the figures)"
    bench_replay_worker
    echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
