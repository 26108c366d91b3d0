"""What the end-to-end run (tests/e2e/e2e.py), the desktop session
(tests/desktop/desktop_session.py) and the Windows run under wine
(tests/windows/wine_run.py) share: waiting, child processes, Xvfb, the private
CUPS scheduler, the sandbox shop with its request log, xdotool and the close
question.

Both scripts put this folder on sys.path and import it. Nothing here logs on
its own: a DesktopRun logs through its subclass's `log`, so each run keeps its
own log lines.
"""

import json
import os
import socket
import threading
import re
import signal
import subprocess
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CUPS_SANDBOX = os.path.join(ROOT, "scripts", "cups-sandbox")


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout, interval=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise Failure(f"timed out after {timeout}s waiting for {what}")


# ---- processes ------------------------------------------------------------------
def stop_processes(procs, timeout):
    """Ends every process still running, newest first; a stopped one is resumed so that it can."""
    for p in reversed(procs):
        if p.poll() is None:
            try:
                p.send_signal(signal.SIGCONT)
                p.terminate()
                p.wait(timeout=timeout)
            except Exception:
                p.kill()


def start_xvfb(spawn, screen):
    """An X server on a free display, started with `spawn`; returns the display (":N")."""
    r, w = os.pipe()
    spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-nolisten", "tcp"],
          pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    if not number:
        raise Failure("Xvfb did not start")
    return ":" + number


# ---- the private CUPS scheduler ---------------------------------------------------
def start_cups(cups_dir):
    """Starts the scheduler of scripts/cups-sandbox in `cups_dir`; returns its CUPS_SERVER."""
    out = subprocess.run([CUPS_SANDBOX, "-d", cups_dir, "start"], check=True, capture_output=True,
                         text=True).stdout
    m = re.search(r"CUPS_SERVER='([^']+)'", out)
    if not m:
        raise Failure(f"cups-sandbox gave no server: {out!r}")
    return m.group(1)


def add_queue(cups_dir, queue):
    """A raw capture queue; returns the file its jobs are appended to."""
    return subprocess.run([CUPS_SANDBOX, "-d", cups_dir, "add-queue", queue], check=True,
                          capture_output=True, text=True).stdout.strip()


def stop_queue(cups_dir, queue, reason=None):
    """Stops the queue only, as CUPS does for a printer out of paper: lp still takes jobs, which wait."""
    subprocess.run([CUPS_SANDBOX, "-d", cups_dir, "stop-queue", queue] + ([reason] if reason else []), check=True,
                   capture_output=True)


def start_queue(cups_dir, queue):
    subprocess.run([CUPS_SANDBOX, "-d", cups_dir, "start-queue", queue], check=True, capture_output=True)


def pending_jobs(cups_dir, queue):
    """The ids of the queue's jobs not completed yet."""
    out = subprocess.run([CUPS_SANDBOX, "-d", cups_dir, "jobs", queue], check=True, capture_output=True,
                         text=True).stdout
    return out.split()


def stop_cups(cups_dir):
    subprocess.run([CUPS_SANDBOX, "-d", cups_dir, "stop"], capture_output=True)


# ---- the sandbox shop -------------------------------------------------------------
def sandbox_program(build):
    return os.path.join(build, "sandbox", "korvana-sandbox")


def start_sandbox(spawn, build, work, email, password, timeout, interval):
    """The sandbox shop on a free port, a simulated customer ordering every 20 s,
    its output and request log in `work`. Returns the process and the base URL."""
    out = open(os.path.join(work, "sandbox.out"), "w")
    proc = spawn([sandbox_program(build), "--port", "0", "--email", email, "--password", password,
                  "--customer-interval", "20", "--request-log", os.path.join(work, "requests.jsonl")],
                 stdout=out, stderr=subprocess.STDOUT)

    def url():
        with open(os.path.join(work, "sandbox.out")) as f:
            m = re.search(r"http://127\.0\.0\.1:\d+", f.read())
        return m.group(0) if m else None

    return proc, wait_for("the sandbox to listen", url, timeout, interval)


def read_requests(path):
    """The sandbox's request log so far."""
    if not os.path.exists(path):
        return []
    out = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                try:
                    out.append(json.loads(line))
                except json.JSONDecodeError:
                    pass  # a line still being written
    return out


def count_requests(requests, method, path_re):
    rx = re.compile(path_re)
    return sum(1 for r in requests if r.get("method") == method and rx.search(r.get("path", "")))


def admin(base_url, path, body, timeout):
    """One of the sandbox's /__sandbox/ switches: POST with a JSON body, GET without."""
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(base_url + path, data=data, method="POST" if data else "GET",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return json.loads(r.read() or b"null")


# ---- the display ------------------------------------------------------------------
def xdotool(env, *args, check=True):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, check=check)


def find_window(env, name_re, timeout, interval):
    """The newest visible window whose name matches."""
    def find():
        r = xdotool(env, "search", "--onlyvisible", "--name", name_re, check=False)
        ids = r.stdout.split()
        return ids[-1] if ids else None
    return wait_for(f"a window named {name_re!r}", find, timeout, interval)


def write_recorders(bindir, recorders):
    """Stand-ins for outside programs (players, the browser) in `bindir`: each
    appends its arguments, one call a line, to its log. `recorders` maps a
    program's name to its log's path."""
    os.makedirs(bindir, exist_ok=True)
    for name, log_path in recorders.items():
        path = os.path.join(bindir, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log_path + "'\n")
        os.chmod(path, 0o755)


class DesktopRun:
    """What a run of the program on an X display keeps: its processes, the
    program's log, the display driven with xdotool and its screenshots. A
    subclass gives `log`, and the delay between keys it types with."""

    KEY_DELAY = "40"

    def __init__(self, build, work, screenshots):
        self.build, self.work, self.screenshots = build, work, screenshots
        self.procs = []
        self.env = None
        self.app = None
        self.base_url = None

    def log(self, msg):
        raise NotImplementedError

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def app_log(self):
        with open(os.path.join(self.work, "app.err"), errors="replace") as f:
            return f.read()

    def admin(self, path, body=None):
        return admin(self.base_url, path, body, timeout=5)

    def xdo(self, *args, check=True):
        return xdotool(self.env, *args, check=check)

    def window(self, name_re, timeout=20):
        return find_window(self.env, name_re, timeout, interval=0.25)

    def type_text(self, text):
        self.xdo("type", "--delay", "20", "--", text)

    def key(self, *keys):
        self.xdo("key", "--delay", self.KEY_DELAY, *keys)

    def screenshot(self, name, window="root"):
        if not self.screenshots:
            return
        os.makedirs(self.screenshots, exist_ok=True)
        path = os.path.join(self.screenshots, name)
        subprocess.run(["import", "-window", window, path], env=self.env, capture_output=True)
        self.log(f"screenshot {path}")


def answer_close_question(session, ask, activate):
    """Puts the close question up twice with `ask`: "Continuar aberto" (the
    default, Escape) keeps the program running, then "Fechar" ends it.
    `session` finds windows, presses keys, takes screenshots and holds the
    program as `app`; returns the program's exit status."""
    for answer in ("stay", "close"):
        ask()
        box = session.window("Fechar o Korvana Ruvara", 15)
        activate(box)
        time.sleep(0.8)
        if answer == "stay":
            session.screenshot("close-question.png")
            session.key("Escape")
            time.sleep(1.5)
            if session.app.poll() is not None:
                raise Failure("Escape on the close question ended the program")
        else:
            # The focus starts on the default "Continuar aberto"; Tab reaches "Fechar".
            session.key("Tab", "space")
            wait_for("the program to end", lambda: session.app.poll() is not None, 20, 0.25)
    return session.app.returncode


class NetPrinter:
    """A thermal printer on the loopback network for the end-to-end runs: it
    answers the status request DLE EOT 4 with "paper present" and keeps the
    bytes of every job (what came after the request), one connection after
    the other."""

    STATUS_REQUEST = b"\x10\x04\x04"

    def __init__(self):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(8)
        self._sock.settimeout(0.5)  # so that stop() is seen
        self.port = self._sock.getsockname()[1]
        self.address = f"127.0.0.1:{self.port}"
        self._lock = threading.Lock()
        self._jobs = []
        self._stopped = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stopped:
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with conn:
                conn.settimeout(20)
                data = b""
                answered = False
                try:
                    while True:
                        chunk = conn.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                        if not answered and data.startswith(self.STATUS_REQUEST):
                            answered = True
                            conn.sendall(b"\x12")
                except OSError:
                    pass
            if data.startswith(self.STATUS_REQUEST):
                data = data[len(self.STATUS_REQUEST):]
            with self._lock:
                self._jobs.append(data)

    def jobs(self):
        with self._lock:
            return list(self._jobs)

    def text(self):
        return b"".join(self.jobs()).decode("ascii", "replace")

    def stop(self):
        self._stopped = True
        try:
            self._sock.close()
        except OSError:
            pass
