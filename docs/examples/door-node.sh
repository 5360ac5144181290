#!/bin/sh
# Starts Tarnwick for the caller of one node: door-node.sh NODE DROPFILE. The board has
# written the drop file (DOOR.SYS, CALLINFO.BBS or DOOR32.SYS) into the node's own
# directory; every node shares this door directory. A DOOR32.SYS names the line itself;
# for a DOOR.SYS or CALLINFO.BBS the board sets WCPORTID, WCIRQID and TARNWICK_COM1 for
# the node's port, or passes --stdio.
tarnwick=tarnwick  # cmake --install writes the installed program's path here
door_dir="$(cd "$(dirname "$0")" && pwd)" || exit 0
export TARNWICK_DRIVE_C="${TARNWICK_DRIVE_C:-/srv/bbs}"
exec "$tarnwick" --dir "$door_dir" --node "$1" --log "$door_dir/tarnwick.log" "$2"
