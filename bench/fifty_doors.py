#!/usr/bin/env python3
"""Starts 50 doors at once and leaves them idle at the board menu for 10 seconds, twice:
first each a remote call on its own pty (DOOR.SYS), then each a DOOR32.SYS telnet call on a
TCP socket that this script accepted and left open for the door, as a Linux board does.
Prints their total CPU seconds while idle, the largest peak resident memory, and each door's
private memory (USS, from /proc/PID/smaps_rollup).

Targets: under 0.5 CPU seconds in all while idle, under 5 MB resident and under 1 MB
private memory each."""
import os
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_fixture as fx

DOORS = 50
IDLE_SECONDS = 10
DOOR_FD = 5


def uss_kib(pid):
    """Private memory of the process: what it alone holds, shared libraries not counted."""
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:", "Private_Hugetlb:")):
                total += int(line.split()[1])
    return total


def read_socket_until(sock, needle, timeout=10.0):
    sock.settimeout(timeout)
    data = b""
    deadline = time.time() + timeout
    while needle not in data and time.time() < deadline:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def start_socket_door(directory, node, listener):
    """Connects a caller, accepts it as the board, writes the node's DOOR32.SYS naming the
    accepted socket and starts the door with it on descriptor DOOR_FD."""
    caller = socket.create_connection(listener.getsockname())
    accepted, _ = listener.accept()
    node_dir = os.path.join(directory, "node%d" % node)
    os.mkdir(node_dir)
    drop = os.path.join(node_dir, "DOOR32.SYS")
    with open(drop, "wb") as f:
        f.write(b"\r\n".join([b"2", str(DOOR_FD).encode(), b"38400", b"Bench Board", b"1",
                              b"Bench Caller %d" % node, b"bench", b"100", b"60", b"1",
                              str(node).encode()]) + b"\r\n")
    env = dict(os.environ, TARNWICK_CONSOLE="none")
    for name in ("WCPORTID", "WCIRQID", "COMBASE", "TARNWICK_COM1", "TARNWICK_TELNET"):
        env.pop(name, None)
    fd = accepted.fileno()

    def hand_over():
        if fd == DOOR_FD:
            os.set_inheritable(fd, True)
        else:
            os.dup2(fd, DOOR_FD)  # the copy is inheritable

    # Python's own descriptors are close-on-exec, so only DOOR_FD reaches the door.
    proc = subprocess.Popen([fx.BINARY, "--dir", directory, drop], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=hand_over, close_fds=False)
    accepted.close()
    return proc, caller


def measure(label, pids):
    time.sleep(0.5)
    before = sum(fx.cpu_seconds(pid) for pid in pids)
    time.sleep(IDLE_SECONDS)
    idle = sum(fx.cpu_seconds(pid) for pid in pids) - before
    total = sum(fx.cpu_seconds(pid) for pid in pids)
    rss = max(fx.peak_rss_kib(pid) for pid in pids)
    uss = [uss_kib(pid) for pid in pids]
    print("%s: %d doors idle for %d s: %.6f CPU seconds in all while idle (target < 0.5), "
          "%.6f including start-up" % (label, len(pids), IDLE_SECONDS, idle, total))
    print("%s: largest peak resident memory %.2f MB (target < 5); private memory (USS) "
          "largest %.0f KiB, mean %.0f KiB (target < 1024)"
          % (label, rss / 1024.0, max(uss), sum(uss) / len(uss)))


def pty_callers():
    directory = fx.door_dir(remote=True)
    doors = [fx.start_remote_door(directory) for _ in range(DOORS)]
    try:
        for _, master in doors:
            fx.read_until(master, b"Your choice")
        measure("pty callers", [p.pid for p, _ in doors])
    finally:
        for proc, master in doors:
            os.close(master)  # the caller hangs up
        for proc, _ in doors:
            proc.wait(timeout=10)
        shutil.rmtree(directory)


def socket_callers():
    directory = fx.door_dir(remote=True)
    os.remove(os.path.join(directory, "DOOR.SYS"))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(DOORS)
    doors = [start_socket_door(directory, node, listener) for node in range(1, DOORS + 1)]
    try:
        for _, caller in doors:
            if b"Your choice" not in read_socket_until(caller, b"Your choice"):
                sys.exit("a socket door never showed its board menu")
        measure("socket callers", [p.pid for p, _ in doors])
    finally:
        for proc, caller in doors:
            caller.close()  # the caller hangs up
        for proc, _ in doors:
            proc.wait(timeout=10)
        listener.close()
        shutil.rmtree(directory)


def main():
    fx.build()
    pty_callers()
    socket_callers()


if __name__ == "__main__":
    main()
