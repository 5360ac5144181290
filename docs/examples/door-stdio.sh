#!/bin/sh
# Starts Tarnwick for a caller connected to standard input and output. The board has
# written DOOR.SYS into this directory (line 1 "COM1:") before it runs this script.
tarnwick=tarnwick  # cmake --install writes the installed program's path here
cd "$(dirname "$0")" || exit 0
export TARNWICK_DRIVE_C="${TARNWICK_DRIVE_C:-/srv/bbs}"
# The sysop's view: a terminal given by the board, or none. The plain-text log of the
# local screen goes to standard error.
export TARNWICK_CONSOLE="${TARNWICK_CONSOLE:-none}"
exec "$tarnwick" --stdio
