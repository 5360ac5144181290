#!/usr/bin/env python3
"""Leaves the door waiting at the board menu for 10 seconds and prints the CPU it used.

Target: under 0.02 CPU seconds while idle."""
import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_fixture as fx

IDLE_SECONDS = 10


def main():
    fx.build()
    directory = fx.door_dir(remote=False)
    pid, master = fx.start_local_door(directory)
    try:
        fx.read_until(master, b"Your choice")
        time.sleep(0.5)
        before = fx.cpu_seconds(pid)
        time.sleep(IDLE_SECONDS)
        used = fx.cpu_seconds(pid) - before
        print("idle at the board menu for %d s: %.6f CPU seconds (target < 0.02)"
              % (IDLE_SECONDS, used))
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
