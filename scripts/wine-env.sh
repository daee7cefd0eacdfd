# Sourced by the run, test and benchmark commands: a private X screen and a Wine prefix.
# Everything started here is remembered by process id and stopped by wine_env_stop.

wine_env_started_pids=()

# Starts Xvfb on a free display number and exports DISPLAY. Size as WxH (default 1920x1080).
wine_env_xvfb() {
    local size=${1:-1920x1080} n
    for n in $(seq 90 190); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    wine_env_started_pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "Xvfb did not start on $DISPLAY" >&2
    return 1
}

# A fresh Wine prefix at $1 with the settings the tests rely on, a persistent server and a
# desktop already running, so that no test waits for Wine to start its services.
wine_env_prefix() {
    local prefix=$1
    export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    export HOME=$prefix.home
    rm -rf "$prefix" "$HOME"
    mkdir -p "$HOME"
    wine wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    # No window manager: Wine would otherwise wait about 2 s for every destroyed window.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    # Wine finds no host fonts by itself; GDI+ needs them in the prefix.
    cp /usr/share/fonts/truetype/liberation/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
    cp /usr/share/fonts/truetype/wine/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
    wine_env_server
}

# Reuses a prefix that exists, or makes it.
wine_env_reuse_prefix() {
    local prefix=$1
    if [ -f "$prefix/system.reg" ]; then
        export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
        export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
        export LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=$prefix.home
        mkdir -p "$HOME"
        wine_env_server
    else
        wine_env_prefix "$prefix"
    fi
}

wine_env_server() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    # The desktop process: started here with its output on /dev/null so that no test's output
    # pipe stays open behind it.
    setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
    wine_env_started_pids+=($!)
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

wine_env_stop() {
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k >/dev/null 2>&1 || true; fi
    local pid
    for pid in "${wine_env_started_pids[@]}"; do
        kill "$pid" >/dev/null 2>&1 || true
    done
    for pid in "${wine_env_started_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    wine_env_started_pids=()
}
