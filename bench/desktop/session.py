"""A private desktop session for the benchmarks that run the whole program, as scripts/test-session
sets one up for the tests: Xvfb, openbox, a session bus, an unlocked keyring and trayer (an XEmbed
tray, so the program shows its tray icon), with a throw-away HOME whose settings record at every
hour of every day (bench/BenchHome.cpp)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SESSION_MARK = "TALLYDAY_BENCH_SESSION"


def enter(argv):
    """Runs this script again inside its own X server and session bus, unless it already is."""
    if os.environ.get(SESSION_MARK):
        return
    os.environ[SESSION_MARK] = "1"
    command = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--", sys.executable] + argv
    os.execvp(command[0], command)


class Desktop:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.home = tempfile.mkdtemp(prefix="tallyday-bench-")
        self.children = []
        env = os.environ
        env["HOME"] = self.home
        env["XDG_RUNTIME_DIR"] = os.path.join(self.home, "run")
        env["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        env["XDG_DATA_HOME"] = os.path.join(self.home, ".local", "share")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, ".cache")
        env.pop("QT_QPA_PLATFORM", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.background(["openbox", "--sm-disable"])
        for _ in range(100):
            probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
            if "window id #" in probe.stdout:
                break
            time.sleep(0.1)
        subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XDG_RUNTIME_DIR", "HOME"],
                       capture_output=True)
        subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"tallyday-bench",
                       capture_output=True)
        self.background(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"])
        time.sleep(0.5)

    def prepare_home(self, heavy=False):
        """Writes the settings (and with heavy a heavy journal); returns the journal's path."""
        command = [os.path.join(self.build, "bench", "tallyday_bench_home")] + (["--heavy"] if heavy else [])
        return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()

    def windows(self, names, geometry=None):
        """Opens one plain client window per title (an xterm, else an xmessage) and returns their ids in
        that order once all are mapped."""
        found = {}
        for name in names:
            if shutil.which("xterm"):
                command = ["xterm", "-T", name] + (["-geometry", geometry] if geometry else []) + ["-e", "sleep", "100000"]
            else:
                command = ["xmessage", "-title", name] + (["-geometry", geometry] if geometry else []) + [name]
            self.background(command)
        for _ in range(100):
            for name in names:
                if name not in found:
                    probe = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                                           capture_output=True, text=True)
                    if probe.stdout.split():
                        found[name] = probe.stdout.split()[0]
            if len(found) == len(names):
                return [found[name] for name in names]
            time.sleep(0.1)
        sys.exit("the client windows did not appear")

    def background(self, command, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        child = subprocess.Popen(command, **kwargs)
        self.children.append(child)
        return child

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
        shutil.rmtree(self.home, ignore_errors=True)


def probed(path, start, end):
    """The stretches bench/stall-probe.c wrote to `path` that ended in [start, end], in ms."""
    found = []
    try:
        with open(path) as stretches:
            for line in stretches:
                ended, _, length = line.partition(" ")
                try:
                    if start <= float(ended) <= end:
                        found.append(float(length))
                except ValueError:
                    pass
    except FileNotFoundError:
        pass
    return found


def cpu_ms(pid):
    """User + system CPU time of the process, all its threads, from /proc/<pid>/stat, in ms."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)
    return ticks * 1000 / os.sysconf("SC_CLK_TCK")


def threads_ns(pid):
    """Time on the CPU and wake-ups (voluntary switches) of each live thread, by thread name and id."""
    found = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm, open(f"/proc/{pid}/task/{task}/schedstat") as stat, \
                    open(f"/proc/{pid}/task/{task}/status") as status:
                wakes = next(int(line.split()[1]) for line in status if line.startswith("voluntary_ctxt_switches"))
                found[(comm.read().strip(), task)] = (int(stat.read().split()[0]), wakes)
        except (OSError, StopIteration):
            pass
    return found


def run_ns(pid):
    """Time on the CPU of the process's live threads from their schedstat, in ns (finer than stat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass
    return total
