"""What the end-to-end run stands on: the processes it starts (Xvfb, the
sandbox shop, a private CUPS scheduler, the kitchen printer on loopback, the
program itself), the operator's sign-in and the small helpers the steps share."""


import os
import re
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import harness  # noqa: E402
from harness import Failure  # noqa: E402

EMAIL = "e2e@korvana.local"
PASSWORD = "senha-e2e-123"
QUEUE = "e2e-80mm"


def log(msg):
    print(f"[e2e] {msg}", flush=True)


wait_for = harness.wait_for


class Run(harness.DesktopRun):
    log = staticmethod(log)

    def __init__(self, build, work, screenshots):
        super().__init__(build, work, screenshots)
        self.display = None
        self.capture = None
        self.sandbox = None
        self.cups_started = False
        self.printed_at_start = set()
        self.kitchen = None
        self.own_mounts = False

    # ---- processes -------------------------------------------------------
    def start_xvfb(self, size="1600x1000"):
        self.display = harness.start_xvfb(self.spawn, f"{size}x24")
        if self.env:
            self.env["DISPLAY"] = self.display
        log(f"Xvfb {size} on {self.display}")

    def start_sandbox(self):
        self.sandbox, self.base_url = harness.start_sandbox(self.spawn, self.build, self.work, EMAIL, PASSWORD,
                                                            timeout=10, interval=0.25)
        log(f"sandbox at {self.base_url}")

    def start_cups(self):
        cups_dir = os.path.join(self.work, "cups")
        self.cups_server = harness.start_cups(cups_dir)
        self.cups_started = True
        self.capture = harness.add_queue(cups_dir, QUEUE)
        log(f"cupsd at {self.cups_server}, queue {QUEUE} -> {self.capture}")

    def prepare_env(self):
        bindir = os.path.join(self.work, "bin")
        # Recording players and browser: each appends its arguments to a log.
        sounds, browser = os.path.join(self.work, "sound.log"), os.path.join(self.work, "browser.log")
        harness.write_recorders(bindir, {"paplay": sounds, "aplay": sounds, "xdg-open": browser, "gio": browser})
        xdg = os.path.join(self.work, "xdg")
        conf_dir = os.path.join(xdg, "Korvana")
        os.makedirs(conf_dir, exist_ok=True)
        # Settings stored beforehand: auto-accept on, the capture queue
        # chosen, and a second printer on the network for the kitchen.
        self.kitchen = harness.NetPrinter()
        with open(os.path.join(conf_dir, "DorozuRozarez.conf"), "w") as f:
            f.write(f"[auto_accept]\nenabled=true\n\n[printer]\nname={QUEUE}\npaper_width=80mm\n\n"
                    f"[printers]\nextra\\1\\kind=network\nextra\\1\\address={self.kitchen.address}\n"
                    f"extra\\1\\name={self.kitchen.address}\nextra\\1\\ticket=kitchen\n"
                    f"extra\\1\\paper_width=80mm\nextra\\1\\copies=1\nextra\\size=1\n")
        log(f"kitchen printer on the network at {self.kitchen.address}")
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(os.path.join(tmp, "Korvana"), exist_ok=True)
        # The chime comes from the service's own web host; seed the cache with
        # the sandbox's so new orders ring without reaching the internet.
        with urllib.request.urlopen(self.base_url + "/assets/audio/notify.wav", timeout=5) as r:
            data = r.read()
        with open(os.path.join(tmp, "Korvana", "notify.wav"), "wb") as f:
            f.write(data)
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            env.pop(k, None)
        env.update({
            "DISPLAY": self.display,
            "KORVANA_BASE_URL": self.base_url,
            "CUPS_SERVER": self.cups_server,
            "PATH": bindir + os.pathsep + env.get("PATH", ""),
            "XDG_CONFIG_HOME": xdg,
            # The log file and the print ledger go under the data folder: keep them inside the run.
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "TMPDIR": tmp,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LOGGING_RULES": "korvana.*.info=true",
            "LANG": "C.UTF-8",
        })
        self.env = env

    def start_app(self):
        # Appended: a restarted program's log follows the first one's.
        err = open(os.path.join(self.work, "app.err"), "a")
        program = [os.path.join(self.build, "src", "korvana-ruvara")]
        # A mount namespace of its own (unshare execs the program, same pid),
        # where the disk-full step mounts a small tmpfs nobody else sees.
        if self.own_mounts:
            program = ["unshare", "--mount", "--propagation", "private", "--"] + program
        self.app = self.spawn(program, env=self.env, stdout=err, stderr=subprocess.STDOUT)

    def in_app_mounts(self, *args):
        """Runs a command in the program's mount namespace."""
        return subprocess.run(["nsenter", "--target", str(self.app.pid), "--mount", "--"] + list(args),
                              capture_output=True, text=True)

    def stop_app(self):
        self.app.terminate()
        try:
            self.app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()

    def stop_all(self):
        harness.stop_processes(self.procs, timeout=5)
        if self.kitchen:
            self.kitchen.stop()
        if self.cups_started:
            harness.stop_cups(os.path.join(self.work, "cups"))

    # ---- observation -----------------------------------------------------
    def requests(self):
        return harness.read_requests(os.path.join(self.work, "requests.jsonl"))

    def count(self, method, path_re):
        return harness.count_requests(self.requests(), method, path_re)

    def captured(self):
        if not self.capture or not os.path.exists(self.capture):
            return ""
        with open(self.capture, "rb") as f:
            return f.read().decode("ascii", "replace")

    def kitchen_ids(self):
        return order_ids_in_capture(self.kitchen.text()) if self.kitchen else []

    def sound_plays(self):
        path = os.path.join(self.work, "sound.log")
        return open(path).read().count("\n") if os.path.exists(path) else 0

    # ---- the display -----------------------------------------------------
    def focus(self, win):
        """Brings `win` forward with the keyboard's focus, and lets it settle."""
        self.xdo("windowactivate", "--sync", win, check=False)
        self.xdo("windowfocus", "--sync", win, check=False)
        time.sleep(0.5)


def order_ids_in_capture(text):
    return [int(m) for m in re.findall(r"PEDIDO #(\d+)", text)]


def sign_in(run):
    win = run.window("Korvana")
    run.focus(win)
    run.screenshot("login.png")

    # A wrong password first: one attempt, its message, no session.
    run.type_text(EMAIL)
    run.key("Tab")
    run.type_text("senha-errada")
    run.key("Return")
    wait_for("the failed sign-in post", lambda: run.count("POST", r"^/login-submit$") >= 1, 20)
    time.sleep(1.0)
    if run.count("POST", r"^/login-submit$") != 1:
        raise Failure("one Enter must make exactly one sign-in attempt")
    run.screenshot("login-error.png")
    if run.count("GET", r"^/api/orders/list") != 0:
        raise Failure("a wrong password must not reach the board")

    # The password field still has the focus and keeps what was typed.
    run.key("ctrl+a")
    run.type_text(PASSWORD)
    run.key("Return")
    wait_for("the second sign-in post", lambda: run.count("POST", r"^/login-submit$") >= 2, 20)
    wait_for("the store state read at start", lambda: run.count("GET", r"^/tenant/orders$") >= 1, 20)
    log("signed in")


def sign_in_again(run):
    """The sign-in of a restarted program: the e-mail of the last sign-in is
    filled in and the password field has the focus, so the password alone."""
    posts = run.count("POST", r"^/login-submit$")
    win = run.window("Korvana")
    run.focus(win)
    run.type_text(PASSWORD)
    run.key("Return")
    wait_for("the sign-in post", lambda: run.count("POST", r"^/login-submit$") > posts, 20)
    body = [r for r in run.requests() if r.get("method") == "POST" and r.get("path") == "/login-submit"][-1]
    if urllib.parse.quote(EMAIL, safe="") not in body.get("body", "") and EMAIL not in body.get("body", ""):
        raise Failure("the restarted program did not sign in with the e-mail it kept")


def mark_printed_answers(run, oid):
    return [r.get("status", 200) for r in run.requests() if r.get("method") == "POST"
            and r.get("path") == f"/api/kitchen/mark-printed/{oid}"]


def accepted_here(run, oid):
    for r in run.requests():
        if r.get("method") == "POST" and r.get("path") == "/tenant/orders/update-api":
            body = r.get("body", "")
            if f"order_id={oid}&" in body and "status=accepted" in body:
                return True
    return False


def visible_windows(run, name_re):
    r = run.xdo("search", "--onlyvisible", "--name", name_re, check=False)
    return r.stdout.split()


def app_children(run, name):
    """The processes the program started (any of its threads) called `name`."""
    found = []
    task_dir = f"/proc/{run.app.pid}/task"
    for task in os.listdir(task_dir) if os.path.isdir(task_dir) else []:
        try:
            with open(f"{task_dir}/{task}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for c in children:
            try:
                with open(f"/proc/{c}/comm") as f:
                    if f.read().strip() == name:
                        found.append(c)
            except OSError:
                pass
    return found


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False
