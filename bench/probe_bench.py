#!/usr/bin/env python3
"""What the terminal probe costs the caller: the time from the door's start to its first
screen (the board menu's " Your choice: " on the line), in a remote call on a pty line,

  cp437            no probe (today's default)
  auto+window      the probe asks the character set, the form feed and the window's rows; the
                   caller's terminal answers each cursor-position request at once
  auto+window      the same, and the terminal answers nothing (the door waits out the probe)
    silent
  window           only the rows are asked (cp437 with --page-length window), answered

Each figure is the median and the slowest of --runs runs, in milliseconds. Target: answering
terminals cost no visible delay (within a few ms of cp437); a silent one at most 1.5 s more.
Usage: bench/probe_bench.py [--runs N]"""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_fixture as fx

# What a terminal of today, 25 rows, answers to the probe's requests, in order.
ANSWERS = [b"\x1b[5;2R", b"\x1b[25;80R", b"\x1b[3;2R"]


def first_screen_ms(directory, extra_env, answer):
    master, slave = os.openpty()
    env = {"PATH": "/usr/bin:/bin", "WCPORTID": "1", "WCIRQID": "4",
           "TARNWICK_COM1": os.ttyname(slave), "TARNWICK_CONSOLE": "none"}
    env.update(extra_env)
    start = time.monotonic()
    proc = subprocess.Popen([fx.BINARY], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = b""
    answered = 0
    elapsed = None
    deadline = start + 10
    while time.monotonic() < deadline:
        r, _, _ = select.select([master], [], [], 0.1)
        if not r:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        seen += chunk
        if answer:
            while answered < len(ANSWERS) and seen.count(b"\x1b[6n") > answered:
                os.write(master, ANSWERS[answered])
                answered += 1
        if b" Your choice: " in seen:
            elapsed = (time.monotonic() - start) * 1000
            break
    proc.kill()
    proc.wait()
    os.close(slave)  # held open until now: a pty whose slave is closed reads EIO until it opens
    os.close(master)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    fx.build()
    directory = fx.door_dir(remote=True)
    cases = [
        ("cp437", {}, False),
        ("auto+window", {"TARNWICK_CHARSET": "auto", "TARNWICK_PAGE_LENGTH": "window"}, True),
        ("auto+window silent", {"TARNWICK_CHARSET": "auto", "TARNWICK_PAGE_LENGTH": "window"},
         False),
        ("window", {"TARNWICK_PAGE_LENGTH": "window"}, True),
    ]
    print("%-20s %10s %10s" % ("first screen", "median ms", "max ms"))
    try:
        for name, env, answer in cases:
            times = [first_screen_ms(directory, env, answer) for _ in range(args.runs)]
            if any(t is None for t in times):
                print("%-20s %10s" % (name, "no screen"))
                continue
            print("%-20s %10.1f %10.1f" % (name, statistics.median(times), max(times)))
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
