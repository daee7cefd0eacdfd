#!/usr/bin/env bash
# Recording benchmark: records a busy screen with our recorder under Wine (MJPEG AVI, through
# the same session the user interface starts) and grabs the same screen with FFmpeg's x11grab
# into an MJPEG AVI of the same size and rate, one after the other, at 720p15 and 1080p30.
# Prints CPU seconds per recorded second, frames against grid slots, late slots, file sizes
# and the ratio of our CPU to FFmpeg's.
#
#   scripts/bench.sh [--seconds N] [--build-dir DIR]
#   scripts/bench.sh --startup-only [--build-dir DIR]   (only the start-up pair, about 30 s)
#
# Then the replay buffer against a bare loop at its rate, a full minute's save, the cost of
# sealing its blobs against OpenSSL, the quick panel's list on 10,000 recordings, and the time
# from Alt+Z to the painted panel, then an export through FFmpeg against the Linux ffmpeg and a
# keystroke in the gallery over 10,000 recordings against a bare list box.
# Last, the game mode: key latency through the in-game key reader against a bare hook, and the
# program's idle CPU with a game in front against an ordinary window (about 1.5 minutes).
# Then the self-update: a 16 MiB installer over local HTTPS against curl, and the file swap
# against two plain moves (about 20 s).
#
# Defaults: 20 s per recording, the Windows build in build/win. Takes about 7 minutes on top
# of the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=20
build=$root/build/win
startup_only=0
while (($#)); do
    case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build-dir) build=$(realpath -m "$2"); shift 2 ;;
    --startup-only) startup_only=1; shift ;;
    *) echo "usage: scripts/bench.sh [--seconds N] [--build-dir DIR]" >&2; exit 2 ;;
    esac
done

"$root/scripts/install-deps.sh"
mkdir -p "$root/build"

# Start-up only: from process creation to the main window painted with all its buttons, for
# Sorvinta and for a bare Wine window measured the same way, in turns, 11 starts each after a
# warm start of each; prints the medians and Sorvinta's own share.
startup_pair() {
    local log=$root/build/bench-startup-build.log
    if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" &&
        cmake --build "$build" -j "$(nproc)" --target Sorvinta app_driver; } >"$log" 2>&1; then
        tail -30 "$log" >&2
        echo "The Windows build failed; the whole log is in $log" >&2
        return 1
    fi
    . "$root/scripts/wine-env.sh"
    trap wine_env_stop EXIT
    wine_env_xvfb 1920x1080
    wine_env_reuse_prefix "$root/build/bench-prefix"
    local out driver=$build/tests/tools/app_driver.exe
    out=$(mktemp /tmp/sorvinta-startup.XXXXXX)
    local program="Z:${build//\//\\}\\app\\Sorvinta.exe" bare="Z:${driver//\//\\}"
    wine "$driver" reg-clear >/dev/null 2>&1
    one() {
        if [ "$1" = bare ]; then
            wine "$driver" launch-timed "$bare" "plain-window 300" 10000 wait-gone 5000 >"$out" 2>/dev/null
        else
            wine "$driver" launch-timed "$program" "" 10000 command 14 wait-gone 5000 >"$out" 2>/dev/null
        fi
        if tr -d '\r' <"$out" | grep -qx 'startup_found 1'; then
            tr -d '\r' <"$out" | awk '$1 == "startup_ms" { print $2 }'
        else
            echo failed
        fi
    }
    middle() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    one sorvinta >/dev/null
    one bare >/dev/null
    local ours=() plain=() _
    for _ in $(seq 11); do
        ours+=("$(one sorvinta)")
        plain+=("$(one bare)")
    done
    rm -f "$out"
    if printf '%s\n' "${ours[@]}" "${plain[@]}" | grep -q failed; then
        echo "A start did not show its window: Sorvinta ${ours[*]}, bare window ${plain[*]}" >&2
        return 1
    fi
    local a b
    a=$(echo "${ours[*]}" | middle)
    b=$(echo "${plain[*]}" | middle)
    echo "== Start-up to the first painted window (Wine, warm prefix; load average $(cut -d' ' -f1 /proc/loadavg))"
    echo "Sorvinta.exe, ms:        ${ours[*]}  (median $a)"
    echo "bare Wine window, ms:    ${plain[*]}  (median $b)"
    echo "Sorvinta's own share <= 100 ms: $((a - b)) ms ($([ $((a - b)) -le 100 ] && echo met || echo "NOT met"))"
}
if [ "$startup_only" = 1 ]; then
    startup_pair
    exit
fi
build_log=$root/build/bench-build.log
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" &&
    cmake --build "$build" -j "$(nproc)" --target record_screen busy_screen bare_capture_loop; } >"$build_log" 2>&1; then
    tail -30 "$build_log" >&2
    echo "The Windows build failed; the whole log is in $build_log" >&2
    exit 1
fi
tools=$build/tests/tools

# The AVI chunk counter is a host program.
avi_frames=$root/build/bench-tools/avi_frames
if [ ! -x "$avi_frames" ] || [ "$root/scripts/avi_frames.cpp" -nt "$avi_frames" ]; then
    mkdir -p "$(dirname "$avi_frames")"
    g++ -O2 -std=c++20 -o "$avi_frames" "$root/scripts/avi_frames.cpp"
fi

work=$(mktemp -d /tmp/sorvinta-bench.XXXXXX)
busy_pid=
. "$root/scripts/wine-env.sh"
cleanup() {
    if [ -n "$busy_pid" ]; then
        kill "$busy_pid" >/dev/null 2>&1 || true
        wait "$busy_pid" 2>/dev/null || true
    fi
    wine_env_stop
    rm -rf "$work"
}
trap cleanup EXIT

wine_env_xvfb 1920x1080
xvfb_pid=${wine_env_started_pids[0]}
wine_env_reuse_prefix "$root/build/bench-prefix"

# CPU seconds a process has used so far (user + system), from /proc.
clock_ticks=$(getconf CLK_TCK)
cpu_of() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    stat=${stat##*) }
    awk -v t="$clock_ticks" '{ printf "%.3f", ($12 + $13) / t }' <<<"$stat"
}
# The Wine server of our prefix: it does work on behalf of every Wine process, which the
# recorder's own process times do not show.
wineserver_pid=
for pid in $(pgrep -x 'wineserver(64)?' || true); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        wineserver_pid=$pid
    fi
done
servers_cpu() {
    local x w=0
    x=$(cpu_of "$xvfb_pid")
    [ -n "$wineserver_pid" ] && w=$(cpu_of "$wineserver_pid")
    echo "$x $w"
}

wine "$tools/busy_screen.exe" --seconds $((4 * seconds + 270)) >"$work/busy.log" 2>/dev/null &
busy_pid=$!
sleep 3  # the busy picture is up and painting

painted_lines() { grep -c '^painted' "$work/busy.log" || true; }
# Average repaint rate of the busy picture over the lines logged since line $1.
paint_rate() {
    tr -d '\r' <"$work/busy.log" | awk -v from="$1" '/^painted/ { n++; if (n > from) { s += $2; k++ } }
        END { if (k) printf "%.1f", s / k; else printf "?" }'
}

# What the X server and the Wine server spend while only the busy picture runs.
read -r x0 w0 <<<"$(servers_cpu)"
sleep 3
read -r x1 w1 <<<"$(servers_cpu)"
idle_x=$(awk -v a="$x0" -v b="$x1" 'BEGIN { printf "%.4f", (b - a) / 3 }')
idle_w=$(awk -v a="$w0" -v b="$w1" 'BEGIN { printf "%.4f", (b - a) / 3 }')

value() { tr -d '\r' <"$1" | awk -v k="$2" '$1 == k { sub(/^[^ ]+ /, ""); print; exit }'; }

declare -A result
# One case: name, record_screen arguments, output width, height and rate.
run_case() {
    local name=$1 args=$2 w=$3 h=$4 rate=$5
    local folder=$work/$name
    mkdir -p "$folder"
    local winfolder="Z:${folder//\//\\}"

    # Ours.
    local from
    from=$(painted_lines)
    read -r x0 w0 <<<"$(servers_cpu)"
    # shellcheck disable=SC2086
    /usr/bin/time -f '%U %S %e' -o "$work/$name.ours.time" \
        wine "$tools/record_screen.exe" $args --sound 0 --mic 0 --adaptive 0 --seconds "$seconds" \
        --folder "$winfolder" >"$work/$name.ours.out" 2>"$work/$name.ours.err" || true
    read -r x1 w1 <<<"$(servers_cpu)"
    result[$name.ours.paint]=$(paint_rate "$from")
    local error
    error=$(value "$work/$name.ours.out" error)
    if [ -n "$error" ] || [ -z "$(value "$work/$name.ours.out" unix)" ]; then
        echo "$name: the recorder failed: ${error:-no file}" >&2
        cat "$work/$name.ours.out" "$work/$name.ours.err" >&2
        exit 1
    fi
    local file recorded cpu_ms
    file=$(value "$work/$name.ours.out" unix)
    recorded=$(value "$work/$name.ours.out" recorded)
    cpu_ms=$(value "$work/$name.ours.out" cpu_ms)
    "$avi_frames" "$file" >"$work/$name.ours.frames"
    local rec_s
    rec_s=$(awk -v r="$recorded" 'BEGIN { printf "%.3f", r / 1e7 }')
    result[$name.ours.seconds]=$rec_s
    result[$name.ours.cpu]=$(awk -v c="$cpu_ms" -v s="$rec_s" 'BEGIN { printf "%.3f", c / 1000 / s }')
    result[$name.ours.cpu_time]=$(awk -v s="$rec_s" '{ printf "%.3f", ($1 + $2) / s }' "$work/$name.ours.time")
    result[$name.ours.slots]=$(awk -v r="$recorded" -v f="$rate" 'BEGIN { printf "%d", r * f / 1e7 + 0.5 }')
    result[$name.ours.chunks]=$(value "$work/$name.ours.frames" chunks)
    result[$name.ours.frames]=$(value "$work/$name.ours.frames" distinct)
    result[$name.ours.run]=$(value "$work/$name.ours.frames" longest_repeat_run)
    result[$name.ours.late]=$((${result[$name.ours.slots]} - ${result[$name.ours.frames]}))
    result[$name.ours.per_frame]=$(awk -v c="${result[$name.ours.cpu]}" -v s="${result[$name.ours.seconds]}" \
        -v n="${result[$name.ours.frames]}" 'BEGIN { printf "%.1f", (n > 0 ? c * s * 1000 / n : 0) }')
    result[$name.ours.size]=$(stat -c %s "$file")
    result[$name.ours.servers]=$(awk -v x0="$x0" -v x1="$x1" -v w0="$w0" -v w1="$w1" -v ix="$idle_x" -v iw="$idle_w" \
        -v e="$(awk '{ print $3 }' "$work/$name.ours.time")" -v s="$rec_s" \
        'BEGIN { printf "%.3f", ((x1 - x0) + (w1 - w0) - (ix + iw) * e) / s }')

    # FFmpeg, on the same screen.
    from=$(painted_lines)
    read -r x0 w0 <<<"$(servers_cpu)"
    /usr/bin/time -f '%U %S %e' -o "$work/$name.ffmpeg.time" \
        ffmpeg -nostdin -hide_banner -y -f x11grab -framerate "$rate" -video_size 1920x1080 -i "$DISPLAY" \
        -t "$seconds" -vf "scale=$w:$h" -c:v mjpeg -q:v 3 "$folder/ffmpeg.avi" 2>"$work/$name.ffmpeg.err" || {
        echo "$name: FFmpeg failed" >&2
        tail -5 "$work/$name.ffmpeg.err" >&2
        exit 1
    }
    read -r x1 w1 <<<"$(servers_cpu)"
    result[$name.ffmpeg.paint]=$(paint_rate "$from")
    "$avi_frames" "$folder/ffmpeg.avi" >"$work/$name.ffmpeg.frames"
    local duration stats
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$folder/ffmpeg.avi")
    duration=$(awk -v d="$duration" 'BEGIN { printf "%.3f", d }')
    stats=$(tr '\r' '\n' <"$work/$name.ffmpeg.err" | grep 'frame=' | tail -1 || true)
    result[$name.ffmpeg.seconds]=$duration
    result[$name.ffmpeg.cpu]=$(awk -v s="$duration" '{ printf "%.3f", ($1 + $2) / s }' "$work/$name.ffmpeg.time")
    result[$name.ffmpeg.cpu_time]=${result[$name.ffmpeg.cpu]}
    result[$name.ffmpeg.slots]=$(awk -v d="$duration" -v f="$rate" 'BEGIN { printf "%d", d * f + 0.5 }')
    result[$name.ffmpeg.chunks]=$(value "$work/$name.ffmpeg.frames" chunks)
    result[$name.ffmpeg.frames]=$(value "$work/$name.ffmpeg.frames" distinct)
    result[$name.ffmpeg.run]=$(value "$work/$name.ffmpeg.frames" longest_repeat_run)
    result[$name.ffmpeg.late]=$((${result[$name.ffmpeg.slots]} - ${result[$name.ffmpeg.frames]}))
    result[$name.ffmpeg.per_frame]=$(awk -v c="${result[$name.ffmpeg.cpu]}" -v s="${result[$name.ffmpeg.seconds]}" \
        -v n="${result[$name.ffmpeg.frames]}" 'BEGIN { printf "%.1f", (n > 0 ? c * s * 1000 / n : 0) }')
    result[$name.ffmpeg.size]=$(stat -c %s "$folder/ffmpeg.avi")
    result[$name.ffmpeg.dup]=$(sed -n 's/.*dup= *\([0-9]*\).*/\1/p' <<<"$stats")
    result[$name.ffmpeg.drop]=$(sed -n 's/.*drop= *\([0-9]*\).*/\1/p' <<<"$stats")
    result[$name.ffmpeg.servers]=$(awk -v x0="$x0" -v x1="$x1" -v w0="$w0" -v w1="$w1" -v ix="$idle_x" -v iw="$idle_w" \
        -v e="$(awk '{ print $3 }' "$work/$name.ffmpeg.time")" -v s="$duration" \
        'BEGIN { printf "%.3f", ((x1 - x0) + (w1 - w0) - (ix + iw) * e) / s }')
    rm -f "$file" "$folder/ffmpeg.avi"
}

report_case() {
    local name=$1 title=$2
    echo
    echo "== $title"
    printf '%-44s %14s %14s\n' "" "Sorvinta" "FFmpeg"
    row() { printf '%-44s %14s %14s\n' "$1" "${result[$name.ours.$2]}" "${result[$name.ffmpeg.$2]}"; }
    row "CPU s per recorded s (own process)" cpu
    row "  same, measured by /usr/bin/time" cpu_time
    row "CPU ms per frame written" per_frame
    row "X + Wine server CPU s per s, above idle" servers
    row "recorded time, s" seconds
    row "grid slots (recorded time x rate)" slots
    row "video chunks in the file" chunks
    row "frames written (distinct pictures)" frames
    row "late slots (slots - frames written)" late
    row "longest run of repeated chunks" run
    row "file size, bytes" size
    row "busy picture repaints per s meanwhile" paint
    echo "FFmpeg's own counters: dup=${result[$name.ffmpeg.dup]:-0} drop=${result[$name.ffmpeg.drop]:-0}"
    result[$name.ratio]=$(awk -v a="${result[$name.ours.cpu]}" -v b="${result[$name.ffmpeg.cpu]}" \
        'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "?" }')
    echo "CPU ratio Sorvinta / FFmpeg: ${result[$name.ratio]}"
}

echo "Recording benchmark: ${seconds} s per recording, $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Load average before: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine skews the figures)"
echo "Idle baseline while the busy picture runs: X server $idle_x, Wine server $idle_w CPU s per s"
run_case 720p15 "--quality 3" 1280 720 15
run_case 1080p30 "--quality 3 --height 1080 --rate 30" 1920 1080 30
report_case 720p15 "720p15: 1280x720 at 15 frames per second"
report_case 1080p30 "1080p30: 1920x1080 at 30 frames per second"

echo
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== Targets"
verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo "NOT met"; fi; }
echo "720p15 CPU per recorded second <= 0.8 x FFmpeg's: ${result[720p15.ratio]} x ($(verdict "${result[720p15.ratio]} <= 0.8"))"
echo "720p15 late slots = 0: ${result[720p15.ours.late]} ($(verdict "${result[720p15.ours.late]} == 0"))"

# ---------------------------------------------------------------------------------------------
# The AVI path against the platform's floor: the same GDI grab, halftone stretch and WIC JPEG
# encode at the same size and rate in a bare loop (tests/tools/bare_capture_loop) that writes
# nothing. What the recorder spends above that is its own: loop, file, bookkeeping.
# Runs bare, ours, ours, bare so that a drift of the machine's load falls on both alike.
floor_pair_run() {
    local kind=$1 round=$2 out=$work/floor.$1.$2.out
    local x0 w0 x1 w1 t0 t1
    read -r x0 w0 <<<"$(servers_cpu)"
    t0=$(date +%s.%N)
    if [ "$kind" = bare ]; then
        wine "$tools/bare_capture_loop.exe" --seconds "$seconds" --rate 15 --height 720 >"$out" 2>/dev/null || {
            echo "the bare capture loop failed" >&2
            cat "$out" >&2
            exit 1
        }
    else
        local folder=$work/floor-$round
        mkdir -p "$folder"
        wine "$tools/record_screen.exe" --quality 3 --sound 0 --mic 0 --adaptive 0 --seconds "$seconds" \
            --folder "Z:${folder//\//\\}" >"$out" 2>/dev/null || true
        if [ -n "$(value "$out" error)" ] || [ -z "$(value "$out" unix)" ]; then
            echo "the recorder failed: $(value "$out" error)" >&2
            exit 1
        fi
        rm -f "$(value "$out" unix)"
    fi
    read -r x1 w1 <<<"$(servers_cpu)"
    t1=$(date +%s.%N)
    local span
    if [ "$kind" = bare ]; then span=$(value "$out" elapsed_ms); else span=$(($(value "$out" recorded) / 10000)); fi
    floor[$kind.cpu]=$(awk -v a="${floor[$kind.cpu]:-0}" -v c="$(value "$out" cpu_ms)" 'BEGIN { print a + c }')
    floor[$kind.ms]=$(awk -v a="${floor[$kind.ms]:-0}" -v s="$span" 'BEGIN { print a + s }')
    floor[$kind.servers]=$(awk -v a="${floor[$kind.servers]:-0}" -v x0="$x0" -v x1="$x1" -v w0="$w0" -v w1="$w1" \
        -v t0="$t0" -v t1="$t1" -v ix="$idle_x" -v iw="$idle_w" \
        'BEGIN { print a + (x1 - x0) + (w1 - w0) - (ix + iw) * (t1 - t0) }')
    if [ "$kind" = bare ]; then
        floor[bare.late]=$((${floor[bare.late]:-0} + $(value "$out" late)))
    fi
}

floor_pair() {
    declare -gA floor=()
    echo
    echo "== The AVI path against a bare capture loop (720p15, ${seconds} s each, twice)"
    floor_pair_run bare 1
    floor_pair_run ours 1
    floor_pair_run ours 2
    floor_pair_run bare 2
    local k
    for k in ours bare; do
        floor[$k.per_s]=$(awk -v c="${floor[$k.cpu]}" -v s="${floor[$k.ms]}" 'BEGIN { printf "%.3f", c / s }')
        floor[$k.servers_per_s]=$(awk -v c="${floor[$k.servers]}" -v s="${floor[$k.ms]}" \
            'BEGIN { printf "%.3f", c * 1000 / s }')
    done
    printf '%-44s %14s %14s\n' "" "AVI path" "bare loop"
    printf '%-44s %14s %14s\n' "CPU s per recorded s (own process)" "${floor[ours.per_s]}" "${floor[bare.per_s]}"
    printf '%-44s %14s %14s\n' "X + Wine server CPU s per s, above idle" "${floor[ours.servers_per_s]}" \
        "${floor[bare.servers_per_s]}"
    echo "bare loop late slots: ${floor[bare.late]} (a late floor means the machine, not the recorder, is short)"
    floor[ratio]=$(awk -v a="${floor[ours.per_s]}" -v b="${floor[bare.per_s]}" \
        'BEGIN { if (b > 0) printf "%.3f", a / b; else printf "?" }')
    echo "AVI path CPU per recorded second <= 1.05 x the bare loop's: ${floor[ratio]} x ($(verdict "${floor[ratio]} <= 1.05"))"
}
floor_pair

# ---------------------------------------------------------------------------------------------
# The replay buffer: the worker against a bare grab-and-encode loop at its rate and quality, the
# save of a full minute, and what sealing its blobs costs against OpenSSL.
. "$root/scripts/bench-replay-worker.sh"
bench_replay_worker || echo "The replay buffer's pair did not complete." >&2
. "$root/scripts/bench-replay-seal.sh"
bench_replay_seal "$build" || echo "The sealing benchmark missed its target or failed." >&2

# ---------------------------------------------------------------------------------------------
# The quick panel's list: a rebuild on 10,000 recordings against a bare walk of the same searches.
. "$root/scripts/bench-catalogue.sh"
bench_catalogue "$build" || echo "The catalogue benchmark missed its target or failed." >&2

# ---------------------------------------------------------------------------------------------
# BGR24 -> NV12 conversion: our kernels against libyuv, in a Release host build without the
# sanitizers (build/bench-native). Median milliseconds per frame at 1080p and 720p; fails when
# a kernel is not bit-exact with the plain one.
echo
echo "== BGR24 -> NV12 conversion (host, Release)"
nv12_build=$root/build/bench-native
nv12_log=$root/build/bench-native-build.log
if ! { cmake -S . -B "$nv12_build" -DCMAKE_BUILD_TYPE=Release -DSORVINTA_SANITIZE=OFF &&
    cmake --build "$nv12_build" -j "$(nproc)" --target nv12_bench mix_bench; } >"$nv12_log" 2>&1; then
    tail -30 "$nv12_log" >&2
    echo "The host build of the NV12 benchmark failed; the whole log is in $nv12_log" >&2
    exit 1
fi
"$nv12_build/tests/bench/nv12_bench"

# ---------------------------------------------------------------------------------------------
# Sound: mixing two 48 kHz stereo sources and reading them back costs next to nothing.
echo
echo "== Sound mixing (host, Release)"
"$nv12_build/tests/bench/mix_bench"

# ---------------------------------------------------------------------------------------------
# Start-up: from process creation to the main window shown with every button painted, measured
# by tests/tools/app_driver from inside the same prefix (warm: one start is thrown away first).
# The same measure of a bare black window shows what any Wine program pays for its first window
# here. Median of 7 starts each.
echo
echo "== Start-up to the first painted window (Wine, warm prefix)"
startup_log=$root/build/bench-startup-build.log
if ! cmake --build "$build" -j "$(nproc)" --target Sorvinta app_driver >"$startup_log" 2>&1; then
    tail -30 "$startup_log" >&2
    echo "The Windows build of the start-up benchmark failed; the whole log is in $startup_log" >&2
    exit 1
fi
# The busy picture would compete with the start for the X server.
if [ -n "$busy_pid" ]; then
    kill "$busy_pid" >/dev/null 2>&1 || true
    wait "$busy_pid" 2>/dev/null || true
    busy_pid=
fi
driver=$build/tests/tools/app_driver.exe
winpath() { echo "Z:${1//\//\\}"; }
sorvinta_win=$(winpath "$build/app/Sorvinta.exe")
driver_win=$(winpath "$driver")
wine "$driver" reg-clear >/dev/null 2>&1
# One start: prints its milliseconds, or "failed".
start_once() {
    local out=$work/startup.out
    if [ "$1" = plain ]; then
        wine "$driver" launch-timed "$driver_win" "plain-window 300" 10000 wait-gone 5000 >"$out" 2>/dev/null
    else
        wine "$driver" launch-timed "$sorvinta_win" "" 10000 command 14 wait-gone 5000 >"$out" 2>/dev/null
    fi
    if [ "$(value "$out" startup_found)" = 1 ]; then value "$out" startup_ms; else echo failed; fi
}
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "?" }'; }
start_once sorvinta >/dev/null
sorvinta_ms=() plain_ms=()
for _ in 1 2 3 4 5 6 7; do
    sorvinta_ms+=("$(start_once sorvinta)")
    plain_ms+=("$(start_once plain)")
done
if printf '%s\n' "${sorvinta_ms[@]}" "${plain_ms[@]}" | grep -q failed; then
    echo "A start did not show its window: Sorvinta ${sorvinta_ms[*]}, bare window ${plain_ms[*]}" >&2
    exit 1
fi
startup_median=$(echo "${sorvinta_ms[*]}" | median)
plain_median=$(echo "${plain_ms[*]}" | median)
echo "Sorvinta.exe, ms:        ${sorvinta_ms[*]}  (median $startup_median)"
echo "bare Wine window, ms:    ${plain_ms[*]}  (median $plain_median)"
echo "Sorvinta's own share:    $((startup_median - plain_median)) ms"
echo "start-up to the first painted window <= 300 ms: $startup_median ms ($(verdict "$startup_median <= 300"))"

# Sorvinta's own share of the start-up: what it adds to the bare Wine window.
startup_share() {
    local share=$((startup_median - plain_median))
    echo "Sorvinta's own share of the start-up <= 100 ms: $share ms ($(verdict "$share <= 100"))"
}
startup_share

# ---------------------------------------------------------------------------------------------
# The quick panel from Alt+Z to its picture, on 10,000 recordings and on an empty folder (the
# busy picture is gone by now, so nothing covers the panel).
echo
. "$root/scripts/bench-panel.sh"
bench_panel "$build" || echo "The panel benchmark failed." >&2

# ---------------------------------------------------------------------------------------------
# The library's export against the Linux ffmpeg running the same command, and one keystroke in
# the gallery over 10,000 recordings against a bare list box (nothing covers the gallery now).
. "$root/scripts/bench-export.sh"
bench_export "$build" || echo "The export's benchmarks missed a target or failed." >&2

# ---------------------------------------------------------------------------------------------
# The game mode: key latency through the in-game key reader against a bare pass-through hook,
# and Sorvinta's idle CPU with a game in front against an ordinary window.
. "$root/scripts/bench-game.sh"
bench_game "$build" || echo "The game mode's benchmark missed its target or failed." >&2

# ---------------------------------------------------------------------------------------------
# The self-update: a 16 MiB installer's download and check against curl and sha256sum, and the
# time the file swap blocks the window against the two plain moves it comes down to.
. "$root/scripts/bench-update.sh"
bench_update "$build" || echo "The update benchmark missed its target or failed." >&2
