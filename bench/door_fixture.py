"""Helpers shared by the door benchmarks: a door directory and a door on ptys."""
import os
import pty
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.environ.get("TARNWICK_BIN", os.path.join(ROOT, "build", "tarnwick"))


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", os.path.join(ROOT, "build")], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(ROOT, "build"), "-j", "--target", "tarnwick"],
                   check=True, stdout=subprocess.DEVNULL)


def door_dir(remote):
    d = tempfile.mkdtemp(prefix="tarnwick-bench-")
    with open(os.path.join(d, "TARNWICK.CFG"), "wb") as f:
        f.write(b"BBSNAME=Bench Board\r\nLISTPATH=C:\\LISTS\r\n"
                b"BOARDNAME=First board\r\nBOARDFILE=FILES.BBS\r\n")
    lines = [b"COM1:" if remote else b"COM0:", b"38400", b"8", b"1", b"38400"] + [b""] * 4
    lines += [b"Bench Caller"] + [b""] * 4 + [b"100"] + [b""] * 3 + [b"60", b"GR", b"23"]
    with open(os.path.join(d, "DOOR.SYS"), "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    return d


def cpu_seconds(pid):
    """CPU time the process has run, in seconds. schedstat counts nanoseconds, where the
    utime/stime of /proc/PID/stat only count clock ticks of 10 ms."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def read_until(fd, needle, timeout=10.0):
    """Reads from fd until needle was seen; returns all bytes read."""
    import select
    data = b""
    deadline = time.time() + timeout
    while needle not in data and time.time() < deadline:
        r, _, _ = select.select([fd], [], [], 0.2)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
    return data


def start_local_door(directory):
    """The door in a local call with a pty as its console; returns (pid, console master fd)."""
    pid, master = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.execve(BINARY, [BINARY], {"PATH": "/usr/bin:/bin", "TERM": "xterm",
                                     "WCPORTID": "0", "WCIRQID": "0"})
    return pid, master


def start_remote_door(directory):
    """The door in a remote call on its own line pty, without a console; returns
    (process, line master fd)."""
    master, slave = os.openpty()
    env = {"PATH": "/usr/bin:/bin", "WCPORTID": "1", "WCIRQID": "4",
           "TARNWICK_COM1": os.ttyname(slave), "TARNWICK_CONSOLE": "none"}
    proc = subprocess.Popen([BINARY], cwd=directory, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(slave)
    return proc, master
