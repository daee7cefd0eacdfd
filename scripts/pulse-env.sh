# Sourced by the test commands: a private PulseAudio server with one null sink "rec_sink", so
# that Wine's default output is the sink and its default capture device the sink's monitor.
# Everything started here is remembered by process id and stopped by pulse_env_stop.

pulse_env_started_pids=()
pulse_env_dir=""

# Starts the server, exports XDG_RUNTIME_DIR and PULSE_SERVER, and keeps the sink running.
pulse_env_start() {
    pulse_env_dir=$(mktemp -d /tmp/sorvinta-pulse.XXXXXX)
    export XDG_RUNTIME_DIR=$pulse_env_dir PULSE_SERVER=unix:$pulse_env_dir/native
    HOME=$pulse_env_dir pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --log-target="file:$pulse_env_dir/pa.log" \
        -L "module-native-protocol-unix socket=$pulse_env_dir/native auth-anonymous=1" \
        -L "module-null-sink sink_name=rec_sink rate=48000 channels=2 sink_properties=device.description=RecSink" \
        </dev/null >/dev/null 2>&1 &
    pulse_env_started_pids+=($!)
    local _
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
        echo "PulseAudio did not start (log: $pulse_env_dir/pa.log)" >&2
        return 1
    fi
    pactl set-default-sink rec_sink >/dev/null
    pactl set-default-source rec_sink.monitor >/dev/null
    # A running reader keeps the sink from suspending; otherwise the first packet takes ~2 s.
    parec --latency-msec=20 -d rec_sink.monitor </dev/null >/dev/null 2>&1 &
    pulse_env_started_pids+=($!)
}

# Plays a sine into rec_sink in the background: pulse_env_play_tone FREQUENCY SECONDS [VOLUME].
pulse_env_play_tone() {
    local frequency=${1:-1000} seconds=${2:-6} volume=${3:-0.5}
    local file=$pulse_env_dir/tone-$frequency-$seconds-$volume.wav
    [ -f "$file" ] || sox -n -r 48000 -c 2 -b 16 "$file" synth "$seconds" sine "$frequency" vol "$volume"
    paplay --device=rec_sink "$file" </dev/null >/dev/null 2>&1 &
    pulse_env_started_pids+=($!)
}

pulse_env_stop() {
    local pid
    for pid in "${pulse_env_started_pids[@]}"; do
        kill "$pid" >/dev/null 2>&1 || true
    done
    for pid in "${pulse_env_started_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pulse_env_started_pids=()
    [ -n "$pulse_env_dir" ] && rm -rf "$pulse_env_dir"
    pulse_env_dir=""
    unset PULSE_SERVER XDG_RUNTIME_DIR
}
