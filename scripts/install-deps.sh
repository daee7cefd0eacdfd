#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and the run command need and is missing.
set -euo pipefail
packages=(
    cmake make g++ googletest libgtest-dev clang-format
    g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
    wine wine64 xvfb xauth x11-utils xdotool openbox
    fonts-liberation fonts-wine ffmpeg imagemagick time
    libyuv-dev libssl-dev openssl python3
    pulseaudio pulseaudio-utils sox
    # Wine's Media Foundation source reader decodes MP4 and AVI through these.
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
