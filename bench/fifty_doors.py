#!/usr/bin/env python3
"""Starts 50 doors at once, each a remote call on its own pty, leaves them idle at the board
menu for 10 seconds, and prints their total CPU seconds and the largest resident memory.

Targets: under 0.5 CPU seconds in all while idle, under 5 MB resident each."""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_fixture as fx

DOORS = 50
IDLE_SECONDS = 10


def main():
    fx.build()
    directory = fx.door_dir(remote=True)
    doors = [fx.start_remote_door(directory) for _ in range(DOORS)]
    try:
        for _, master in doors:
            fx.read_until(master, b"Your choice")
        time.sleep(0.5)
        before = sum(fx.cpu_seconds(p.pid) for p, _ in doors)
        time.sleep(IDLE_SECONDS)
        idle = sum(fx.cpu_seconds(p.pid) for p, _ in doors) - before
        total = sum(fx.cpu_seconds(p.pid) for p, _ in doors)
        rss = max(fx.peak_rss_kib(p.pid) for p, _ in doors)
        print("%d doors idle for %d s: %.6f CPU seconds in all while idle (target < 0.5), "
              "%.6f including start-up" % (DOORS, IDLE_SECONDS, idle, total))
        print("largest peak resident memory: %.2f MB (target < 5)" % (rss / 1024.0))
    finally:
        for proc, master in doors:
            os.close(master)  # the caller hangs up
        for proc, _ in doors:
            proc.wait(timeout=10)
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
