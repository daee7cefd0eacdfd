#!/usr/bin/env bash
# The Linux half of the test-only ffmpeg.exe (tests/tools/ffmpeg.cpp). Wine cannot hand a
# Windows pipe to a Linux program, so the bridge listens on 127.0.0.1 and this relay connects
# back three times: the arguments, the standard input and the exit code travel on the first
# connection, the program's standard output and error on the second and third.
# Usage: ffmpeg-relay.sh PORT PROGRAM
set -u
port=$1
program=$2
case "$program" in
/usr/bin/ffmpeg | /usr/bin/ffprobe) ;;
*) exit 2 ;;
esac
exec 3<>"/dev/tcp/127.0.0.1/$port" || exit 1
exec 4<>"/dev/tcp/127.0.0.1/$port" || exit 1
exec 5<>"/dev/tcp/127.0.0.1/$port" || exit 1

# NUL-terminated: the count, then each argument. read takes one byte at a time from a socket,
# so the standard input behind them stays for the program.
IFS= read -r -d '' -u 3 count || exit 1
args=()
for ((i = 0; i < count; i++)); do
    IFS= read -r -d '' -u 3 arg || exit 1
    args+=("$arg")
done

# Bounded, so that a stuck run cannot outlive the tests.
timeout -k 5 600 "$program" "${args[@]}" <&3 >&4 2>&5
code=$?
exec 4>&- 5>&-
printf '%d\0' "$code" >&3
# Unread input at close would reset the connection, possibly before the bridge has read the
# exit code: wait for the bridge to close first.
timeout 30 cat <&3 >/dev/null
exit 0
