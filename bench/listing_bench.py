#!/usr/bin/env python3
"""The door's listing path against grep: a key-word search of a large list shown to a caller
who reads as fast as it comes, with the sysop's console a pty that is read, a plain-text
transcript in a file, or /dev/null.

    bench/listing_bench.py [--runs N] [--word WORD] [--slow-seconds S] [LIST]

LIST defaults to a 200 MB list of 3 million lines made here when missing, in the shape of the
search benchmark's list but with the key word in about one line in seven (the search
benchmark plants it in one line in 22,000): MODEM matches about 420,000 lines, 34-38 MB to
the caller. The door runs a remote call on standard input and output (pipes), page length 0,
once without colour and once with; then the colour listing in cp437 and in utf8, side by side.
For each row it prints the median of the runs: the listing's time (from the query to the end
prompt), grep's time in the same run (`LC_ALL=C grep -Fi WORD LIST | cat > /dev/null`), the
ratio, the bytes the caller got, and the door's write calls (/proc/PID/io syscw) with the
bytes to the line per write.

Then the listing to a caller on a socket (the door's standard input and output one end of a
socketpair; `--console none`, `--no-transcript`), colour and not, against `cat` of the very
bytes that caller received into a socketpair and into a pty, read by the same reader. The
runs are interleaved (door, cat to a socket, cat to a pty, in turn) and the medians printed
with the door's time over each cat's. With --save-bytes DIR the socket caller's bytes of the
listing are written there (listing-none.bin, listing-colour.bin), so that two builds can be
compared byte for byte with cmp.

Then the same listing to a caller that reads 10 KB a second, for --slow-seconds, on pipes, on
a socketpair and on a pty: how often the console pty received output (updates per second and
the longest gap). With --only-slow only these lines are printed.
"""
import argparse
import os
import pty
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR", os.path.join(ROOT, "build-bench"))
BINARY = os.environ.get("TARNWICK_BIN", os.path.join(BUILD, "tarnwick"))


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTARNWICK_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", "8", "--target", "tarnwick"],
                   check=True, stdout=subprocess.DEVNULL)


WORDS = ("archive utility for the BBS sysop with source code shareware version new fast "
         "small terminal program games graphics editor text files disk tools printer driver "
         "network door upload download ZIP ARC protocol ANSI colour menu").split()


def make_list(path, lines=3000000, seed=1990):
    """Writes the benchmark's list: file lines with name, size, date and a description."""
    import random
    rng = random.Random(seed)
    with open(path, "wb") as f:
        chunk = []
        for i in range(lines):
            name = "%s%04d.%s" % (rng.choice(("TOGA", "ZAP", "PK", "QMDM", "ARJ", "LHA")),
                                  rng.randrange(10000), rng.choice(("ZIP", "ARC", "LZH")))
            words = rng.sample(WORDS, rng.randrange(3, 9))
            if rng.randrange(7) == 0:
                words.insert(rng.randrange(len(words) + 1), rng.choice(("modem", "Modem",
                                                                        "MODEM", "modems")))
            chunk.append("%-12s %8d  %02d-%02d-%02d  %s\r\n" % (
                name, rng.randrange(1, 2000000), rng.randrange(1, 13), rng.randrange(1, 29),
                rng.randrange(80, 100), " ".join(words)))
            if len(chunk) == 10000:
                f.write("".join(chunk).encode())
                chunk = []
        f.write("".join(chunk).encode())


def door_dir(list_path, colour):
    d = tempfile.mkdtemp(prefix="tarnwick-listing-")
    list_dir = os.path.dirname(os.path.abspath(list_path))
    name = os.path.basename(list_path)
    with open(os.path.join(d, "TARNWICK.CFG"), "wb") as f:
        f.write(b"BBSNAME=Bench Board\r\nLISTPATH=C:" + list_dir.replace("/", "\\").encode() +
                b"\r\nBOARDNAME=First board\r\nBOARDFILE=" + name.encode() + b"\r\n")
    lines = [b"COM1:", b"38400", b"8", b"1", b"38400"] + [b""] * 4
    lines += [b"Bench Caller"] + [b""] * 4 + [b"100"] + [b""] * 3
    lines += [b"60", b"GR" if colour else b"NG", b"0"]
    with open(os.path.join(d, "DOOR.SYS"), "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    return d


def cpu_seconds(pid):
    """The time on a processor so far of the process's main thread, the one that shows the
    listing (/proc/PID/schedstat, in nanoseconds). A large list's search runs on a worker
    thread of its own, which has ended by the end prompt and is not counted."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def syscw(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("syscw:"):
                return int(line.split()[1])
    return 0


class Caller:
    """Reads the door's standard output on a thread, as fast as it comes or at a set rate."""

    def __init__(self, fd, rate=None, record=False):
        self.fd = fd
        self.rate = rate
        self.record = bytearray() if record else None
        self.data = bytearray()
        self.total = 0
        self.lock = threading.Condition()
        self.closed = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        chunk = 1 << 20 if self.rate is None else max(1, self.rate // 20)
        while True:
            try:
                got = os.read(self.fd, chunk)
            except OSError:
                got = b""
            with self.lock:
                if not got:
                    self.closed = True
                    self.lock.notify_all()
                    return
                self.total += len(got)
                if self.record is not None:
                    self.record += got
                # Only the tail is kept: prompts are looked for there.
                self.data += got
                if len(self.data) > 8192:
                    del self.data[:-4096]
                self.lock.notify_all()
            if self.rate is not None:
                time.sleep(len(got) / self.rate)

    def wait_for(self, needle, timeout=120):
        deadline = time.time() + timeout
        with self.lock:
            while needle not in self.data:
                left = deadline - time.time()
                if left <= 0 or self.closed:
                    raise RuntimeError("no %r from the door" % needle)
                self.lock.wait(left)
            self.data.clear()


class ConsolePty:
    """A pty named by TARNWICK_CONSOLE, read on a thread; records when output arrived."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        os.set_inheritable(self.master, False)
        self.path = os.ttyname(self.slave)
        self.times = []
        self.bytes = 0
        self.stop = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            r, _, _ = select.select([self.master], [], [], 0.1)
            if not r:
                continue
            try:
                got = os.read(self.master, 1 << 16)
            except OSError:
                return
            if not got:
                return
            self.times.append(time.monotonic())
            self.bytes += len(got)

    def close(self):
        self.stop = True
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)


def start_door(directory, console, transcript_path, charset=None):
    env = {"PATH": "/usr/bin:/bin", "WCPORTID": "1", "WCIRQID": "4", "TARNWICK_COM1": "stdio"}
    if charset is not None:
        env["TARNWICK_CHARSET"] = charset
    if console is not None:
        env["TARNWICK_CONSOLE"] = console.path
    stderr = open(transcript_path or os.devnull, "wb")
    return subprocess.Popen([BINARY], cwd=directory, env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=stderr, bufsize=0)


class SocketDoor:
    """The door with its standard input and output one end of a socketpair, no transcript, and
    no console or the ConsolePty `console`; the caller holds the other end. Looks like a Popen
    to listing_run."""

    def __init__(self, directory, console=None):
        self.mine, theirs = socket.socketpair()
        env = {"PATH": "/usr/bin:/bin", "WCPORTID": "1", "WCIRQID": "4", "TARNWICK_COM1": "stdio"}
        args = [BINARY, "--no-transcript"]
        if console is None:
            args += ["--console", "none"]
        else:
            env["TARNWICK_CONSOLE"] = console.path
        self.proc = subprocess.Popen(args, cwd=directory, env=env, stdin=theirs, stdout=theirs,
                                     stderr=subprocess.DEVNULL)
        theirs.close()
        self.pid = self.proc.pid
        self.stdin = self
        self.fd = self.mine.fileno()

    def write(self, data):
        self.mine.sendall(data)

    def poll(self):
        return self.proc.poll()

    def wait(self, timeout=None):
        result = self.proc.wait(timeout)
        self.mine.close()
        return result

    def kill(self):
        self.proc.kill()


def type_answer(proc, caller, prompt, answer):
    caller.wait_for(prompt)
    time.sleep(0.2)  # the menus empty the line's input before they read the answer
    proc.stdin.write(answer)


def listing_run(directory, word, console_kind, colour, charset=None, keep=None, cpu_out=None):
    """One listing; `keep`, a list, receives the caller's bytes of the listing itself, and
    `cpu_out`, a list, the processor time of the door's main thread during it."""
    console = ConsolePty() if console_kind == "pty" else None
    transcript = None
    if console_kind == "file":
        transcript = tempfile.mktemp(prefix="tarnwick-transcript-")
    if console_kind == "socket":
        proc = SocketDoor(directory)
        caller = Caller(proc.fd, record=keep is not None)
    else:
        proc = start_door(directory, console, transcript, charset)
        caller = Caller(proc.stdout.fileno())
    try:
        type_answer(proc, caller, b"Your choice: ", b"1\r")
        type_answer(proc, caller, b"Your choice: ", b"K")
        type_answer(proc, caller, b"Key Word to search for: ", b"")
        writes = syscw(proc.pid)
        cpu = cpu_seconds(proc.pid)
        sent = caller.total
        start = time.monotonic()
        proc.stdin.write(word.encode() + b"\r")
        caller.wait_for(b"[SPACE BAR] for menu", timeout=600)
        seconds = time.monotonic() - start
        writes = syscw(proc.pid) - writes
        cpu = cpu_seconds(proc.pid) - cpu
        if keep is not None:
            with caller.lock:
                keep.append(bytes(caller.record[sent:caller.total]))
        sent = caller.total - sent
        proc.stdin.write(b" ")
        type_answer(proc, caller, b"Your choice: ", b"M")
        type_answer(proc, caller, b"Your choice: ", b"0\r")
        proc.wait(30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if console is not None:
            console.close()
        if transcript:
            os.unlink(transcript)
    if cpu_out is not None:
        cpu_out.append(cpu)
    return seconds, sent, writes


def grep_run(list_path, word):
    start = time.monotonic()
    subprocess.run("LC_ALL=C grep -Fi %s %s | cat > /dev/null" % (word, list_path), shell=True,
                   check=False)
    return time.monotonic() - start


def cat_run(path, into):
    """`cat PATH` into one end of a socketpair (into="socket") or a pty's slave (into="pty"),
    the other end read as the door's caller reads; seconds from the start to the last byte."""
    if into == "socket":
        reader, writer = socket.socketpair()
        read_fd, write_fd = reader.detach(), writer.detach()
    else:
        read_fd, write_fd = pty.openpty()
        tty.setraw(write_fd)
    size = os.path.getsize(path)
    caller = Caller(read_fd)
    start = time.monotonic()
    proc = subprocess.Popen(["cat", path], stdout=write_fd)
    with caller.lock:
        while caller.total < size:
            caller.lock.wait(60)
    seconds = time.monotonic() - start
    proc.wait()
    os.close(write_fd)
    caller.thread.join(5)
    os.close(read_fd)
    return seconds


def socket_rows(list_path, word, runs, save_dir):
    print("to a caller on a socket (--console none --no-transcript, page length 0), median of "
          "%d runs, interleaved" % runs)
    print("%-9s %9s %9s %9s %9s %9s %9s %10s %10s %11s" %
          ("colour", "door s", "main cpu", "cat>sock", "cat>pty", "door/sock", "door/pty",
           "MB sent", "writes", "bytes/write"))
    for colour in (False, True):
        directory = door_dir(list_path, colour)
        kept = []
        listing_run(directory, word, "socket", colour, keep=kept)  # the bytes cat sends
        fd, bytes_path = tempfile.mkstemp(prefix="tarnwick-listing-bytes-")
        with os.fdopen(fd, "wb") as f:
            f.write(kept[0])
        if save_dir:
            name = "listing-%s.bin" % ("colour" if colour else "none")
            shutil.copyfile(bytes_path, os.path.join(save_dir, name))
        door_times, door_cpu, sock_times, pty_times, writes = [], [], [], [], 0
        for _ in range(runs):
            seconds, _, writes = listing_run(directory, word, "socket", colour, cpu_out=door_cpu)
            door_times.append(seconds)
            sock_times.append(cat_run(bytes_path, "socket"))
            pty_times.append(cat_run(bytes_path, "pty"))
        door = statistics.median(door_times)
        sock, tty_cat = statistics.median(sock_times), statistics.median(pty_times)
        print("%-9s %9.3f %9.3f %9.3f %9.3f %8.1fx %8.2fx %10.1f %10d %11.0f" %
              ("colour" if colour else "none", door, statistics.median(door_cpu), sock,
               tty_cat, door / sock, door / tty_cat,
               len(kept[0]) / 1e6, writes, len(kept[0]) / max(1, writes)))
        sys.stdout.flush()
        os.unlink(bytes_path)
        shutil.rmtree(directory)


def slow_caller(directory, word, seconds, line="pipe"):
    """The listing to a caller that reads 10 KB a second on pipes (line="pipe"), on one end of
    a socketpair (line="socket") or on a pty (line="pty"), with the console a pty: how often the console received output
    (updates per second after the first half second, the longest gap) and the rate the caller
    got."""
    console = ConsolePty()
    line_pty = None
    if line == "socket":
        proc = SocketDoor(directory, console)
        caller = Caller(proc.fd, rate=10 * 1024)
    elif line == "pty":
        line_pty = pty.openpty()
        tty.setraw(line_pty[1])
        env = {"PATH": "/usr/bin:/bin", "WCPORTID": "1", "WCIRQID": "4",
               "TARNWICK_COM1": "stdio", "TARNWICK_CONSOLE": console.path}
        proc = subprocess.Popen([BINARY, "--no-transcript"], cwd=directory, env=env,
                                stdin=line_pty[1], stdout=line_pty[1], stderr=subprocess.DEVNULL)
        proc.stdin = os.fdopen(os.dup(line_pty[0]), "wb", buffering=0)
        caller = Caller(line_pty[0], rate=10 * 1024)
    else:
        proc = start_door(directory, console, None)
        caller = Caller(proc.stdout.fileno(), rate=10 * 1024)
    try:
        type_answer(proc, caller, b"Your choice: ", b"1\r")
        type_answer(proc, caller, b"Your choice: ", b"K")
        type_answer(proc, caller, b"Key Word to search for: ", b"")
        proc.stdin.write(word.encode() + b"\r")
        start = time.monotonic()
        time.sleep(seconds)
        end = time.monotonic()
        got = caller.total
    finally:
        proc.kill()
        proc.wait()
        console.close()
        if line_pty is not None:
            proc.stdin.close()
            os.close(line_pty[1])
            caller.thread.join(5)
            os.close(line_pty[0])
    times = [t for t in console.times if start + 0.5 <= t <= end]
    gaps = [b - a for a, b in zip([start + 0.5] + times, times + [end])]
    return len(times) / (end - start - 0.5), max(gaps), got / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--word", default="MODEM")
    parser.add_argument("--slow-seconds", type=float, default=6)
    parser.add_argument("--only-socket", action="store_true",
                        help="only the socket caller's rows and the slow caller")
    parser.add_argument("--save-bytes", metavar="DIR",
                        help="write the socket caller's listing bytes to DIR")
    parser.add_argument("--only-slow", action="store_true",
                        help="only the slow caller's lines")
    parser.add_argument("list", nargs="?", default=os.path.join(tempfile.gettempdir(),
                                                                 "tarnwick-bench", "LISTING.BBS"))
    args = parser.parse_args()
    if "TARNWICK_BIN" not in os.environ:
        build()
    if not os.path.exists(args.list):
        os.makedirs(os.path.dirname(args.list), exist_ok=True)
        make_list(args.list)

    print("listing of %r in %s (%d MB), median of %d runs" %
          (args.word, args.list, os.path.getsize(args.list) // 1000000, args.runs))
    if not args.only_slow:
        socket_rows(args.list, args.word, args.runs, args.save_bytes)
    if not args.only_socket and not args.only_slow:
        pipe_rows(args)
    directory = door_dir(args.list, True)
    for line in ("pipe", "socket", "pty"):
        per_second, longest, rate = slow_caller(directory, args.word, args.slow_seconds, line)
        print("10 KB/s caller on a %s for %.0f s (got %.1f KB/s): console updates %.1f per "
              "second, longest gap %.2f s" % (line, args.slow_seconds, rate / 1024, per_second,
                                              longest))
        sys.stdout.flush()
    shutil.rmtree(directory)


def pipe_rows(args):
    print("to a caller on pipes, with the console a pty, a transcript file or /dev/null")
    print("%-9s %-9s %9s %9s %7s %10s %10s %11s" %
          ("colour", "console", "door s", "grep s", "ratio", "MB sent", "writes", "bytes/write"))
    for colour in (False, True):
        directory = door_dir(args.list, colour)
        for console_kind in ("pty", "file", "/dev/null"):
            door_times, grep_times, sent, writes = [], [], 0, 0
            for _ in range(args.runs):
                seconds, sent, writes = listing_run(directory, args.word, console_kind, colour)
                door_times.append(seconds)
                grep_times.append(grep_run(args.list, args.word))
            door, grep = statistics.median(door_times), statistics.median(grep_times)
            print("%-9s %-9s %9.3f %9.3f %6.2fx %10.1f %10d %11.0f" %
                  ("colour" if colour else "none", console_kind, door, grep, door / grep,
                   sent / 1e6, writes, sent / max(1, writes)))
            sys.stdout.flush()
        shutil.rmtree(directory)

    # The caller's character set: the same listing in cp437 and in utf8, the runs taken in turn
    # so that both see the same machine; utf8 may cost at most 1.3 times cp437.
    directory = door_dir(args.list, True)
    times = {"cp437": [], "utf8": []}
    sent = {}
    for _ in range(args.runs):
        for charset in ("cp437", "utf8"):
            seconds, sent[charset], _ = listing_run(directory, args.word, "/dev/null", True,
                                                   charset)
            times[charset].append(seconds)
    shutil.rmtree(directory)
    cp437, utf8 = statistics.median(times["cp437"]), statistics.median(times["utf8"])
    print("charset   cp437 %.3f s (%.1f MB)  utf8 %.3f s (%.1f MB)  utf8/cp437 %.2fx (at most 1.30x)"
          % (cp437, sent["cp437"] / 1e6, utf8, sent["utf8"] / 1e6, utf8 / cp437))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
