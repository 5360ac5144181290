#!/usr/bin/env python3
"""How long the door takes to end once the caller vanishes, at every wait and pause.

For each place a remote call can stand (a menu, a query, a prompt, a pause, a listing whose
output the caller no longer reads) the caller's line is hung up (its far end closed) or the
door gets SIGHUP, and the time from then to the process's exit is measured. Each cell is the
slowest of --runs runs, in milliseconds.

Target: every cell under 1000 ms."""
import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_fixture as fx

CONFIG = (b"BBSNAME=Latency Board\r\nLISTPATH=C:\\LISTS\r\n"
          b"BOARDNAME=Archives\r\nBOARDFILE=FILES.BBS\r\n"
          b"BOARDNAME=Missing\r\nBOARDFILE=GONE.BBS\r\n"
          b"BOARDNAME=Broken\r\nBOARDFILE=MEM.BBS\r\n")


def door_dir(page_length):
    d = tempfile.mkdtemp(prefix="tarnwick-latency-")
    with open(os.path.join(d, "TARNWICK.CFG"), "wb") as f:
        f.write(CONFIG)
    lines = [b"COM1:", b"38400", b"8", b"1", b"38400"] + [b""] * 4
    lines += [b"Latency Caller"] + [b""] * 4 + [b"100"] + [b""] * 3
    lines += [b"60", b"GR", str(page_length).encode()]
    with open(os.path.join(d, "DOOR.SYS"), "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    os.mkdir(os.path.join(d, "lists"))
    with open(os.path.join(d, "lists", "FILES.BBS"), "wb") as f:
        for i in range(200000):
            f.write(b"PKZ%06d.ZIP  An archive of some size, described at length\r\n" % i)
        f.write(b"ONLYONE.ZIP  The one match of its name\r\n")
    # A list that opens but cannot be read: the listing faults into the error trap's pause.
    os.symlink("/proc/self/mem", os.path.join(d, "lists", "MEM.BBS"))
    return d


class Door:
    def __init__(self, directory):
        master, slave = os.openpty()
        env = {"PATH": "/usr/bin:/bin", "WCPORTID": "1", "WCIRQID": "4",
               "TARNWICK_COM1": os.ttyname(slave), "TARNWICK_CONSOLE": "none",
               "TARNWICK_DRIVE_C": directory}
        # Standard output is the plain log of the local screen, read to see the fault line.
        self.proc = subprocess.Popen([fx.BINARY], cwd=directory, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        os.close(slave)
        self.master = master
        self.seen = b""
        self.log = b""

    def until(self, needle, timeout=20.0, from_log=False):
        """Reads the caller's line (or the local log) until `needle` arrives."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            have = self.log if from_log else self.seen
            if needle in have:
                return
            fds = [self.master, self.proc.stdout]
            ready, _, _ = select.select(fds, [], [], 0.1)
            for fd in ready:
                try:
                    chunk = os.read(fd if isinstance(fd, int) else fd.fileno(), 65536)
                except OSError:
                    chunk = b""
                if fd is self.master:
                    self.seen += chunk
                else:
                    self.log += chunk
        raise RuntimeError("never saw %r" % needle)

    def send(self, data):
        os.write(self.master, data)

    def vanish(self, how):
        """The caller goes; returns the seconds until the door has ended."""
        if self.proc.poll() is not None:
            raise RuntimeError("the door ended before the caller went")
        start = time.monotonic()
        if how == "hangup":
            os.close(self.master)
            self.master = None
        else:
            self.proc.send_signal(signal.SIGHUP)
        self.proc.wait(timeout=30)
        return time.monotonic() - start

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)


# Each place: the page length, then the steps that bring the door there.
def board_menu(d):
    d.until(b" Your choice: ")


def search_menu(d):
    board_menu(d)
    d.send(b"1\r")
    d.until(b"MAIN MENU")
    d.until(b" Your choice: ", 5)


def query(d):
    search_menu(d)
    d.send(b"F")
    d.until(b"PARTIAL FILENAME to search for: ")


def page_prompt(d):
    query(d)
    d.send(b"PKZ\r")
    d.until(b"[N]onstop: ")


def end_of_search(d):
    query(d)
    d.send(b"ONLYONE\r")
    d.until(b"[SPACE BAR] for menu")


def unavailable(d):
    board_menu(d)
    d.send(b"2\r")
    d.until(b"that file is unavailable")


def fault_pause(d):
    board_menu(d)
    d.send(b"3\r")
    d.until(b"MAIN MENU")
    d.send(b"K")
    d.until(b"Key Word to search for: ")
    d.send(b"X\r")
    d.until(b"Error type:", from_log=True)


def backed_up(d):
    query(d)
    d.send(b"PKZ\r")
    d.until(b"Searching for")
    # From here on the caller reads nothing: the line's buffers fill and the door's send waits.
    time.sleep(1.0)


PLACES = [
    ("board menu", 0, board_menu),
    ("search-mode menu", 0, search_menu),
    ("query", 0, query),
    ("page prompt", 20, page_prompt),
    ("end-of-search prompt", 0, end_of_search),
    ("unavailable notice (4 s pause)", 0, unavailable),
    ("fault pause (3 s)", 0, fault_pause),
    ("mid-listing, output backed up", 0, backed_up),
]


def measure(page_length, reach, how, runs):
    worst = 0.0
    for _ in range(runs):
        directory = door_dir(page_length)
        door = Door(directory)
        try:
            reach(door)
            time.sleep(0.3)  # well inside the wait or the pause
            worst = max(worst, door.vanish(how))
        finally:
            door.close()
            shutil.rmtree(directory)
    return worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-build", action="store_true")
    args = parser.parse_args()
    if not args.no_build:
        fx.build()
    print("%-32s %12s %12s" % ("where the caller vanishes", "line hang-up", "SIGHUP"))
    slowest = 0.0
    for name, page_length, reach in PLACES:
        cells = [measure(page_length, reach, how, args.runs) for how in ("hangup", "sighup")]
        slowest = max(slowest, *cells)
        print("%-32s %9.0f ms %9.0f ms" % (name, cells[0] * 1000, cells[1] * 1000))
    print("slowest: %.0f ms (target < 1000 ms), %d runs per cell" % (slowest * 1000, args.runs))


if __name__ == "__main__":
    main()
