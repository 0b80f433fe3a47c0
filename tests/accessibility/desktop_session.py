# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: The KavPing contributors

"""A private desktop for the accessibility tests: Xvfb, a D-Bus session bus, the AT-SPI bus that
the program's accessibility bridge starts on it, and the program itself, driven with xdotool.

Everything runs in namespaces of the test's own: a PID namespace, so that every process the test
starts (also those D-Bus activates, or that daemonise themselves) ends with it, even when the test
is killed; a network namespace with the loopback device and a link of its own to nowhere, whose addresses
the program shows as the machine's, so that no packet leaves; and a UTS and mount namespace whose
host name, hosts file and /tmp the test makes, so that nothing of the machine's is read and no
other desktop is in the way. isolate() re-runs the calling script in them.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Debian's Python, for its gi and pyatspi; a Python of one's own lacks them.
PYTHON = "/usr/bin/python3"
HOST_NAME = "kavping-a11y"
# The link's addresses, which the program shows as "My local IP" and "My Internet IP"; the hosts
# file names the machine 127.0.1.1, as Debian's does, which the program does not show.
LOCAL_ADDRESSES = ("198.18.0.10", "198.18.0.11")
HOST_NAME_ADDRESS = "127.0.1.1"
TITLE = "^Ping Internet  Tarvo$"
# "Bestätigung": the X title may be Latin-1, which a UTF-8 pattern does not match.
QUESTION_TITLE = "^Best"

_ISOLATED = "KAVPING_A11Y_ISOLATED"


def start_xvfb(*options, screen="1280x1024"):
    """Starts Xvfb on a display number it picks itself: (the process, ":N")."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", *options, "-ac", "-screen", "0",
         screen + "x24"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
    except Exception:
        server.kill()
        server.wait()
        raise
    finally:
        os.close(read_end)
    return server, ":" + number.decode().strip()


def skip_or_fail(reason):
    """Skips (exit 77) where the test cannot run; under CI a skip must not pass unseen."""
    print("skipped: " + reason)
    sys.exit(1 if os.environ.get("CI") == "true" else 77)


def isolate():
    """Re-runs this script as the first process of new PID, network, UTS and mount namespaces,
    and there gives it loopback, the host name and a hosts file. Returns inside them."""
    if os.environ.get(_ISOLATED) == str(os.getpid()):
        _set_up_namespaces()
        return
    if os.geteuid() != 0:
        skip_or_fail("the desktop runs in namespaces of its own, which needs root")
    for tool in ("unshare", "Xvfb", "dbus-daemon", "xdotool", "ip"):
        if shutil.which(tool) is None:
            skip_or_fail(tool + " is missing (tools/install-deps test)")
    command = ["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--net", "--uts",
               "--mount", PYTHON, os.path.abspath(sys.argv[0])] + sys.argv[1:]
    # The script becomes PID 1 in its namespace.
    environment = dict(os.environ, **{_ISOLATED: "1"})
    sys.stdout.flush()
    os.execvpe(command[0], command, environment)


def _set_up_namespaces():
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # A pair of links whose other end is down: nothing goes anywhere.
    subprocess.run(["ip", "link", "add", "kva11y0", "type", "veth", "peer", "name", "kva11y1"],
                   check=True)
    for address in LOCAL_ADDRESSES:
        subprocess.run(["ip", "addr", "add", address + "/24", "dev", "kva11y0"], check=True)
    subprocess.run(["ip", "link", "set", "kva11y0", "up"], check=True)
    libc = ctypes.CDLL(None, use_errno=True)
    name = HOST_NAME.encode()
    if libc.sethostname(name, len(name)) != 0:
        raise OSError(ctypes.get_errno(), "sethostname")
    # A /tmp of its own: X servers of other desktops on the machine keep their display numbers,
    # sockets and lock files. The folders in the machine's /tmp (a build or a clone may live
    # there) stay where they were; only its X files are left behind.
    host_tmp = os.open("/tmp", os.O_RDONLY | os.O_DIRECTORY)
    folders = [entry.name for entry in os.scandir(host_tmp)
               if not entry.name.startswith(".") and entry.is_dir(follow_symlinks=False)]
    subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777", "kavping-a11y", "/tmp"], check=True)
    for name in folders:
        source = "/proc/%d/fd/%d/%s" % (os.getpid(), host_tmp, name)
        target = os.path.join("/tmp", name)
        os.mkdir(target)
        bound = subprocess.run(["mount", "--no-canonicalize", "--bind", source, target],
                               stderr=subprocess.PIPE, text=True)
        # A folder removed since the listing (another test's temporary one) is left out.
        if bound.returncode != 0:
            if os.path.isdir(source):
                raise RuntimeError("cannot keep %s in the desktop's /tmp: %s" % (
                    name, bound.stderr.strip()))
            os.rmdir(target)
    os.close(host_tmp)
    hosts = tempfile.NamedTemporaryFile("w", prefix="kavping-hosts-", delete=False)
    hosts.write("127.0.0.1\tlocalhost\n%s\t%s\n" % (HOST_NAME_ADDRESS, HOST_NAME))
    hosts.close()
    os.chmod(hosts.name, 0o644)
    # unshare makes the new mount namespace private: the host's /etc/hosts stays as it is.
    subprocess.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)
    os.unlink(hosts.name)  # the mount keeps it
    # As PID 1 the script must take over orphans, and end what is left at exit.
    signal.signal(signal.SIGCHLD, signal.SIG_DFL)


def end_all_other_processes():
    """Ends every process of the namespace but this one: all of them were started here."""
    own = os.getpid()
    for attempt, sig in enumerate((signal.SIGTERM, signal.SIGKILL)):
        left = []
        for entry in os.listdir("/proc"):
            if entry.isdigit() and int(entry) != own:
                try:
                    os.kill(int(entry), sig)
                    left.append(int(entry))
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + (2 if attempt == 0 else 5)
        while left and time.monotonic() < deadline:
            _reap()
            left = [pid for pid in left if os.path.exists("/proc/%d" % pid) and not _zombie(pid)]
            time.sleep(0.05)
    _reap()


def _zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return False


def _reap():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


class Desktop:
    """Xvfb and a session bus, with a fresh home; the program and other clients start on it."""

    def __init__(self, screen="1280x1024"):
        self.screen = screen
        self.home = tempfile.mkdtemp(prefix="kavping-a11y-")
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/sbin:/usr/bin:/sbin:/bin"),
            "HOME": self.home,
            "USER": "root",
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "NO_AT_BRIDGE": "0",
        }
        self.processes = []
        self.program = None
        self._start_x()
        self._start_bus()

    def _start_x(self):
        server, self.env["DISPLAY"] = start_xvfb("-noreset", screen=self.screen)
        self.processes.append(server)

    def _start_bus(self):
        address = "unix:path=" + os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=" + address, "--print-address=1"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        # This process reads the accessibility tree through the same bus.
        os.environ.update(self.env)

    def start(self, command, **options):
        process = subprocess.Popen(command, env=dict(self.env, **options.pop("env", {})),
                                   **options)
        self.processes.append(process)
        return process

    def start_program(self, program, env=None, arguments=()):
        environment = {"QT_QPA_PLATFORM": "xcb"}
        environment.update(env or {})
        self.program = self.start([program, *arguments], env=environment,
                                  stdout=subprocess.DEVNULL,
                                  stderr=open(os.path.join(self.home, "program.log"), "w"))
        return self.program

    def program_log(self):
        with open(os.path.join(self.home, "program.log")) as log:
            return log.read()

    # Keyboard and windows, as a user at the X server.

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool"] + [str(a) for a in arguments], env=self.env,
                              capture_output=True, text=True).stdout.strip()

    def window(self, title, seconds=30):
        """The X window id of the first visible window whose title matches the pattern."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", title)
            if found:
                return found.split()[0]
            if self.program is not None and self.program.poll() is not None:
                raise RuntimeError("the program ended: " + self.program_log())
            time.sleep(0.1)
        shown = self.xdotool("search", "--onlyvisible", "--name", ".")
        raise RuntimeError("no window with the title %s; there are %s" % (
            title, [self.xdotool("getwindowname", w) for w in shown.split()]))

    def focus(self, window):
        # No window manager: the test gives the focus itself.
        self.xdotool("windowfocus", "--sync", window)

    def keys(self, *keys):
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)

    def type(self, text):
        self.xdotool("type", "--delay", "20", text)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        end_all_other_processes()
        shutil.rmtree(self.home, ignore_errors=True)


def wait_until(condition, seconds, step=0.1):
    """condition's first true value, or None when there was none within the time."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def focus_question(desktop, seconds=60):
    """Waits for the end-of-run question and gives it the focus."""
    desktop.focus(desktop.window(QUESTION_TITLE, seconds=seconds))


def keep_results(desktop, main):
    """Answers the focused question "Ja" (Enter), which keeps the results, and gives the main
    window its focus back, as no window manager does here."""
    desktop.keys("Return")
    wait_until(lambda: not desktop.xdotool("search", "--onlyvisible", "--name", QUESTION_TITLE),
               10)
    desktop.focus(main)


def record_error(failures, error):
    """A test's unexpected error: reported, and a failure."""
    failures.append("error: %s" % error)
    print("error: %s" % error)


def finish(passed, failures):
    """Ends the test with its tally: exit 1 on any failure."""
    print("%d passed, %d failed" % (len(passed), len(failures)))
    sys.exit(1 if failures else 0)


def run_loops(desktop, loops_up, at_question=None):
    """Picks 127.0.0.1 in the host box (which has the focus at start), raises Loops from 1 with
    the Up key in the Loops edit and presses Enter: a run does Loops + 1 loops. Waits for the
    end-of-run question, runs at_question (where given) while it shows, and answers it "Ja",
    which keeps the results, then gives the window its focus back.
    """
    main = desktop.window(TITLE)
    desktop.focus(main)
    # The host list's second entry. Typing it races the box's inline completion, which may
    # complete "1" to the whole entry while the rest is still being typed.
    desktop.keys("Down")
    desktop.keys("Tab", "Tab", "Tab")  # Ping, (Cancel is off) the arrows, the Loops edit
    for _ in range(loops_up):
        desktop.keys("Up")
    desktop.keys("Return")
    focus_question(desktop)
    if at_question is not None:
        at_question()
    keep_results(desktop, main)
    return main
