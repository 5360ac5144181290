#!/bin/sh
# Starts Tarnwick for the caller on COM1. The board has written DOOR.SYS into this
# directory (line 1 "COM1:") before it runs this script.
tarnwick=tarnwick  # cmake --install writes the installed program's path here
cd "$(dirname "$0")" || exit 0
export WCPORTID=1
export WCIRQID=4
# The device that stands for COM1: a serial port, a USB adapter or a pty.
export TARNWICK_COM1="${TARNWICK_COM1:-/dev/ttyS0}"
# Drive C: of the paths in TARNWICK.CFG.
export TARNWICK_DRIVE_C="${TARNWICK_DRIVE_C:-/srv/bbs}"
exec "$tarnwick"
