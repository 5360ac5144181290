#!/bin/sh
# Starts Tarnwick for one telnet caller on standard input and output, as socat's fork,
# inetd or systemd socket activation start it once per connection. It plays the board:
# it writes this caller's own DOOR.SYS into a fresh directory, removed when the call ends.
tarnwick=tarnwick  # cmake --install writes the installed program's path here
door_dir="$(cd "$(dirname "$0")" && pwd)" || exit 0
node_dir="$(mktemp -d)" || exit 0
trap 'rm -rf "$node_dir"' EXIT
# The caller's name: where they come from, as socat or the socket activation tells it.
caller="Guest ${SOCAT_PEERADDR:-${REMOTE_ADDR:-telnet}} ${SOCAT_PEERPORT:-$$}"
printf '%s\r\n' COM1: 38400 8 1 38400 Y Y Y Y "$caller" Telnet 555-0100 555-0100 \
  secret 10 1 01-01-80 3600 60 GR 24 > "$node_dir/DOOR.SYS"
export TARNWICK_DRIVE_C="${TARNWICK_DRIVE_C:-/srv/bbs}"
export TARNWICK_CONSOLE="${TARNWICK_CONSOLE:-none}"
export TARNWICK_TELNET=1
# Session records go to standard error, and also to the file in TARNWICK_LOG when it is set.
set -- --stdio --no-transcript --dir "$door_dir"
if [ -n "$TARNWICK_LOG" ]; then
  mkdir -p "$(dirname "$TARNWICK_LOG")" 2>/dev/null  # where the user may create it
  set -- "$@" --log "$TARNWICK_LOG"
fi
"$tarnwick" "$@" "$node_dir/DOOR.SYS"
