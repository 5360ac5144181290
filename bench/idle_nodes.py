#!/usr/bin/env python3
"""Many doors idle at the board menu at once, each a remote call on its own pty: their CPU
while idle and the private memory each holds.

    bench/idle_nodes.py [--doors N] [--seconds S]

Prints the doors' total CPU seconds over S idle seconds (target: none measurable) and the
median and largest private memory of one door (Private_Clean + Private_Dirty of
/proc/PID/smaps_rollup; target: under 512 KB)."""
import argparse
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_fixture as fx


def private_kib(pid):
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doors", type=int, default=500)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    if "TARNWICK_BIN" not in os.environ:
        fx.build()
    directory = fx.door_dir(remote=True)
    doors = []
    try:
        for _ in range(args.doors):
            doors.append(fx.start_remote_door(directory))
        for _, master in doors:
            fx.read_until(master, b"Your choice")
        time.sleep(1)
        before = sum(fx.cpu_seconds(p.pid) for p, _ in doors)
        time.sleep(args.seconds)
        idle = sum(fx.cpu_seconds(p.pid) for p, _ in doors) - before
        memory = [private_kib(p.pid) for p, _ in doors]
        print("%d doors idle for %.0f s: %.4f CPU seconds in all; private memory per door "
              "median %d KB, largest %d KB" % (args.doors, args.seconds, idle,
                                                statistics.median(memory), max(memory)))
    finally:
        for proc, master in doors:
            proc.kill()
            proc.wait()
            os.close(master)
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
