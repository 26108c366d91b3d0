#!/usr/bin/env python3
"""The whole program, end to end, on a real X display.

Starts Xvfb, the sandbox shop with a simulated customer, a private CUPS
scheduler with a capture queue (the station's main printer, the whole
receipt), a kitchen printer on the loopback network (its ticket without
prices), and the real korvana-ruvara binary with a recording sound player
and browser first on PATH. Drives it with xdotool as
an operator would and checks what the sandbox received and what the printer
captured, never pixels.

    e2e.py --build BUILD_DIR [--screenshots DIR] [--resilience]

--resilience also injects faults for a bounded time (503 bursts with
Retry-After, a slow answer past the time-out, HTML instead of JSON, answers
trickling in at a byte a second at the sign-in, the order list and the
accepted orders, the service process stopped and resumed, the data folder's
disk full for a while, the program killed while lp waits on a stopped CUPS)
and checks that every request ends at its deadline, the board recovers and
every accepted order is printed exactly once.
"""

import argparse
import json
import os
import re
import shutil
import signal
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


def wait_for(what, predicate, timeout, interval=0.25):
    return harness.wait_for(what, predicate, timeout, interval)


class Run:
    def __init__(self, build, work, screenshots):
        self.build = build
        self.work = work
        self.screenshots = screenshots
        self.procs = []
        self.display = None
        self.base_url = None
        self.capture = None
        self.env = None
        self.app = None
        self.sandbox = None
        self.cups_started = False
        self.printed_at_start = set()
        self.kitchen = None
        self.own_mounts = False

    # ---- processes -------------------------------------------------------
    def spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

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
        os.makedirs(bindir, exist_ok=True)
        # Recording players and browser: each appends its arguments to a log.
        for name, logname in (("paplay", "sound.log"), ("aplay", "sound.log"),
                              ("xdg-open", "browser.log"), ("gio", "browser.log")):
            path = os.path.join(bindir, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + os.path.join(self.work, logname) + "'\n")
            os.chmod(path, 0o755)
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

    def app_log(self):
        with open(os.path.join(self.work, "app.err"), errors="replace") as f:
            return f.read()

    def admin(self, path, body=None):
        return harness.admin(self.base_url, path, body, timeout=5)

    # ---- the display -----------------------------------------------------
    def xdo(self, *args, check=True):
        return harness.xdotool(self.env, *args, check=check)

    def window(self, name_re, timeout=20):
        return harness.find_window(self.env, name_re, timeout, interval=0.25)

    def type_text(self, text):
        self.xdo("type", "--delay", "20", "--", text)

    def key(self, *keys):
        self.xdo("key", "--delay", "40", *keys)

    def screenshot(self, name, window="root"):
        if not self.screenshots:
            return
        os.makedirs(self.screenshots, exist_ok=True)
        path = os.path.join(self.screenshots, name)
        subprocess.run(["import", "-window", window, path], env=self.env, capture_output=True)
        log(f"screenshot {path}")


def order_ids_in_capture(text):
    return [int(m) for m in re.findall(r"PEDIDO #(\d+)", text)]


def sign_in(run):
    win = run.window("Korvana")
    run.xdo("windowactivate", "--sync", win, check=False)
    run.xdo("windowfocus", "--sync", win, check=False)
    time.sleep(0.5)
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
    run.xdo("windowactivate", "--sync", win, check=False)
    run.xdo("windowfocus", "--sync", win, check=False)
    time.sleep(0.5)
    run.type_text(PASSWORD)
    run.key("Return")
    wait_for("the sign-in post", lambda: run.count("POST", r"^/login-submit$") > posts, 20)
    body = [r for r in run.requests() if r.get("method") == "POST" and r.get("path") == "/login-submit"][-1]
    if urllib.parse.quote(EMAIL, safe="") not in body.get("body", "") and EMAIL not in body.get("body", ""):
        raise Failure("the restarted program did not sign in with the e-mail it kept")


def sign_in_through_trickle(run):
    """The first sign-in's form answer trickles: that try ends at its 15 s
    deadline, the next one signs in."""
    run.admin("/__sandbox/fault", {"path": "/login-submit", "kind": "trickle", "count": 1})
    win = run.window("Korvana")
    run.xdo("windowactivate", "--sync", win, check=False)
    run.xdo("windowfocus", "--sync", win, check=False)
    time.sleep(0.5)
    run.type_text(EMAIL)
    run.key("Tab")
    run.type_text(PASSWORD)
    started = time.monotonic()
    run.key("Return")
    # Without a deadline the first try would trickle for two minutes.
    wait_for("the sign-in tried again after the trickling answer",
             lambda: run.count("POST", r"^/login-submit$") >= 2, 60)
    wait_for("the store state read at start", lambda: run.count("GET", r"^/tenant/orders$") >= 1, 30)
    log(f"signed in through a trickling answer in {time.monotonic() - started:.0f} s")
    return time.monotonic() - started


def mark_printed_answers(run, oid):
    return [r.get("status", 200) for r in run.requests() if r.get("method") == "POST"
            and r.get("path") == f"/api/kitchen/mark-printed/{oid}"]


def check_ledger_across_restart(run, results):
    """A receipt printed whose confirmation keeps failing is confirmed again at
    each print poll, and after a restart, and never printed again."""
    order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente Reinicio",
                                            "is_scheduled": False})
    oid = int(order["id"])
    # The next board poll accepts it and a print poll prints it; its
    # confirmation is refused until the program has stopped.
    run.admin("/__sandbox/fault", {"path": f"/api/kitchen/mark-printed/{oid}", "kind": "status",
                                   "status": 404, "count": 1000})
    log(f"cash order #{oid} placed; its confirmation will fail")
    wait_for(f"the receipt of #{oid}", lambda: oid in order_ids_in_capture(run.captured()), 60)
    wait_for(f"the refused confirmation of #{oid} sent again at the next poll",
             lambda: mark_printed_answers(run, oid).count(404) >= 2, 20)
    if oid not in [o["id"] for o in run.admin("/__sandbox/state").get("orders", [])
                   if o.get("status") == "accepted"]:
        raise Failure(f"#{oid} should still be due for printing")

    run.stop_app()
    run.admin("/__sandbox/clear-faults", {})
    log("program stopped with a printed, unconfirmed order; starting again")
    run.start_app()
    sign_in_again(run)
    wait_for(f"the confirmation of #{oid} sent again", lambda: 200 in mark_printed_answers(run, oid), 40)
    # Two more print polls: still one ticket, one accepted confirmation.
    time.sleep(11)
    receipts = order_ids_in_capture(run.captured()).count(oid)
    results["restart_order"] = oid
    results["restart_receipts"] = receipts
    results["restart_kitchen_tickets"] = run.kitchen_ids().count(oid)
    if run.kitchen_ids().count(oid) != 1:
        raise Failure(f"#{oid} printed {run.kitchen_ids().count(oid)} times in the kitchen across the restart")
    results["restart_confirmations"] = mark_printed_answers(run, oid)
    if receipts != 1:
        raise Failure(f"#{oid} printed {receipts} times across the restart")
    if mark_printed_answers(run, oid).count(200) != 1:
        raise Failure(f"#{oid} confirmed {mark_printed_answers(run, oid).count(200)} times")
    if oid not in run.admin("/__sandbox/state").get("printed", []):
        raise Failure(f"#{oid} is not confirmed on the service after the restart")


def check_small_screen(run, results):
    """On a 1366 x 768 laptop with a 40 px task bar the whole window fits."""
    run.stop_app()
    run.start_xvfb("1366x768")
    # What a desktop's panel leaves free; Qt reads it as the available area.
    subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                    "0, 0, 1366, 728"], env=run.env, check=True, capture_output=True)
    run.start_app()
    sign_in_again(run)
    polls = run.count("GET", r"^/api/orders/list")
    wait_for("a board poll on the small screen", lambda: run.count("GET", r"^/api/orders/list") > polls, 20)
    win = run.window("Reruzu")
    time.sleep(2.0)
    geo = run.xdo("getwindowgeometry", "--shell", win).stdout
    g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
    x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    results["small_screen_window"] = [x, y, w, h]
    run.screenshot("board-1366x768.png")
    if x < 0 or y < 0 or x + w > 1366 or y + h > 728:
        raise Failure(f"the window ({x},{y} {w}x{h}) does not fit the free 1366x728 area")


def check_board(run, results):
    # The first board poll comes about two seconds after the window is built.
    wait_for("the first board poll", lambda: run.count("GET", r"^/api/orders/list") >= 1, 20)
    time.sleep(2.0)
    run.screenshot("board.png")
    # At the first poll every order counts as new: the pending ones ring.
    wait_for("the new-order chime", lambda: run.sound_plays() >= 1, 30)
    results["sound_plays_after_first_poll"] = run.sound_plays()


def check_auto_accept_and_print(run, results):
    # A customer orders with cash on delivery: auto-accept takes it.
    order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente E2E Dinheiro",
                                            "is_scheduled": False})
    oid = int(order["id"])
    log(f"cash order #{oid} placed")

    wait_for(f"auto-accept of #{oid}", lambda: accepted_here(run, oid), 40)
    log(f"#{oid} accepted by the program")
    wait_for(f"the receipt of #{oid}", lambda: oid in order_ids_in_capture(run.captured()), 30)
    wait_for(f"the kitchen ticket of #{oid}", lambda: oid in run.kitchen_ids(), 30)
    # One more print poll and a board poll: it must not print again.
    time.sleep(7)
    ids = order_ids_in_capture(run.captured())
    if ids.count(oid) != 1:
        raise Failure(f"#{oid} printed {ids.count(oid)} times")
    if run.kitchen_ids().count(oid) != 1:
        raise Failure(f"#{oid} printed {run.kitchen_ids().count(oid)} times in the kitchen")
    ticket = next(j for j in run.kitchen.jobs() if f"PEDIDO #{oid:06d}".encode() in j)
    if not ticket.startswith(b"\x1b@") or not ticket.endswith(b"\n\n\x1dVB\x00"):
        raise Failure("the kitchen ticket is not framed as a raw ESC/POS job")
    if b"*** COZINHA ***" not in ticket or b"R$" in ticket:
        raise Failure("the kitchen printer did not get the kitchen ticket")
    startup = [l for l in run.app_log().splitlines() if "Configuração de impressora carregada" in l]
    if not startup or run.kitchen.address not in startup[0] or "cozinha (sem valores)" not in startup[0]:
        raise Failure(f"the start-up line does not name both printers: {startup}")
    marks = run.count("POST", rf"^/api/kitchen/mark-printed/{oid}$")
    if marks != 1:
        raise Failure(f"#{oid} confirmed {marks} times")
    results["cash_order"] = oid


def accepted_here(run, oid):
    for r in run.requests():
        if r.get("method") == "POST" and r.get("path") == "/tenant/orders/update-api":
            body = r.get("body", "")
            if f"order_id={oid}&" in body and "status=accepted" in body:
                return True
    return False


def check_stopped_queue(run, results):
    """The queue stopped as CUPS stops it for a printer out of paper: two orders
    accepted meanwhile wait in it, unconfirmed; started again, each ticket comes
    out once and each order is confirmed once."""
    cups_dir = os.path.join(run.work, "cups")
    harness.stop_queue(cups_dir, QUEUE, "sem papel")
    log("queue stopped (sem papel)")
    oids = []
    for name in ("Cliente Fila 1", "Cliente Fila 2"):
        order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": name,
                                                "is_scheduled": False})
        oids.append(int(order["id"]))
    for oid in oids:
        wait_for(f"auto-accept of #{oid}", lambda: accepted_here(run, oid), 40)
    wait_for("both jobs held in the stopped queue", lambda: len(harness.pending_jobs(cups_dir, QUEUE)) >= 2, 30)
    held = harness.pending_jobs(cups_dir, QUEUE)
    # Two more print polls while they wait: nothing sent again, nothing confirmed.
    time.sleep(11)
    run.screenshot("board-queue-stopped.png")
    # (A customer of the simulation may add a job of its own meanwhile.)
    if not set(held) <= set(harness.pending_jobs(cups_dir, QUEUE)):
        raise Failure(f"the held jobs changed while the queue was stopped: {held} -> "
                      f"{harness.pending_jobs(cups_dir, QUEUE)}")
    ids = order_ids_in_capture(run.captured())
    for oid in oids:
        if oid in ids:
            raise Failure(f"#{oid} came out of a stopped queue")
        if run.count("POST", rf"^/api/kitchen/mark-printed/{oid}$"):
            raise Failure(f"#{oid} was confirmed while its ticket waited in the queue")
    if "impressora parada — sem papel" not in "\n".join(l for l in run.app_log().splitlines() if "na fila de" in l):
        raise Failure("the held jobs were not logged with the stopped printer")
    # The kitchen's printer works: its tickets are out; the orders wait for the counter's.
    for oid in oids:
        if run.kitchen_ids().count(oid) != 1:
            raise Failure(f"#{oid} printed {run.kitchen_ids().count(oid)} times in the kitchen while the queue was stopped")

    harness.start_queue(cups_dir, QUEUE)
    log("queue started again")
    for oid in oids:
        wait_for(f"the receipt of #{oid}", lambda: oid in order_ids_in_capture(run.captured()), 30)
        wait_for(f"the confirmation of #{oid}",
                 lambda: run.count("POST", rf"^/api/kitchen/mark-printed/{oid}$") >= 1, 30)
    # Two more print polls: still once each.
    time.sleep(11)
    ids = order_ids_in_capture(run.captured())
    receipts = {oid: ids.count(oid) for oid in oids}
    marks = {oid: run.count("POST", rf"^/api/kitchen/mark-printed/{oid}$") for oid in oids}
    results["held_orders"] = oids
    results["held_receipts"] = receipts
    results["held_kitchen_tickets"] = {oid: run.kitchen_ids().count(oid) for oid in oids}
    results["held_confirmations"] = marks
    for oid in oids:
        if receipts[oid] != 1 or run.kitchen_ids().count(oid) != 1:
            raise Failure(f"#{oid} printed {receipts[oid]} times, {run.kitchen_ids().count(oid)} in the kitchen")
        if marks[oid] != 1:
            raise Failure(f"#{oid} confirmed {marks[oid]} times")


def visible_windows(run, name_re):
    r = run.xdo("search", "--onlyvisible", "--name", name_re, check=False)
    return r.stdout.split()


def session_drop(run, results):
    """The service drops every session; the operator signs in again in place."""
    windows_before = len(visible_windows(run, "Korvana"))
    submits_before = run.count("POST", r"^/login-submit$")
    run.admin("/__sandbox/drop-sessions", {})
    log("sessions dropped")
    # An order placed while the session is gone is accepted and printed once
    # after the sign-in.
    order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente Sessão",
                                            "is_scheduled": False})
    oid = int(order["id"])
    wait_for("the sign-in dialog over the board",
             lambda: len(visible_windows(run, "Korvana")) > windows_before, 40, 0.5)
    time.sleep(3)  # more poll ticks: still one dialog, no request while lost
    if len(visible_windows(run, "Korvana")) != windows_before + 1:
        raise Failure("the sign-in dialog must open once")
    run.screenshot("session-lost.png")
    dialog = visible_windows(run, "Korvana")[-1]
    run.xdo("windowactivate", "--sync", dialog, check=False)
    run.xdo("windowfocus", "--sync", dialog, check=False)
    time.sleep(0.5)
    # The e-mail is filled in and the password field has the focus.
    run.type_text(PASSWORD)
    run.key("Return")
    wait_for("the new sign-in post", lambda: run.count("POST", r"^/login-submit$") > submits_before, 20)
    wait_for("the dialog to close",
             lambda: len(visible_windows(run, "Korvana")) == windows_before, 20, 0.5)
    wait_for(f"#{oid} printed after signing in again",
             lambda: oid in order_ids_in_capture(run.captured()), 60, 1)
    results["signed_in_again"] = True
    results["order_during_lost_session"] = oid
    log(f"signed in again; #{oid} printed")


def check_printed_once(run, results):
    # The kitchen's job follows the counter's within the same print poll.
    try:
        wait_for("the kitchen and the counter to hold the same orders",
                 lambda: set(run.kitchen_ids()) == set(order_ids_in_capture(run.captured())), 15, 0.5)
    except Failure:
        pass
    # And its confirmation follows the last printer's job.
    def confirmed():
        return {int(m.group(1)) for r in run.requests() if r.get("method") == "POST"
                for m in [re.match(r"^/api/kitchen/mark-printed/(\d+)$", r.get("path", ""))] if m}
    try:
        wait_for("the confirmations of the printed orders",
                 lambda: set(order_ids_in_capture(run.captured())) <= confirmed(), 10, 0.5)
    except Failure:
        pass
    ids = order_ids_in_capture(run.captured())
    dupes = sorted({i for i in ids if ids.count(i) > 1})
    marked = [int(m.group(1)) for r in run.requests() if r.get("method") == "POST"
              for m in [re.match(r"^/api/kitchen/mark-printed/(\d+)$", r.get("path", ""))] if m]
    state = run.admin("/__sandbox/state")
    # Orders due for printing during the run: those printed now that were not
    # printed before the program started, plus any still waiting (none).
    results["receipts_expected"] = len(set(state.get("printed", [])) - run.printed_at_start)
    results["receipts_captured"] = len(ids)
    results["orders_confirmed"] = len(marked)
    if dupes:
        raise Failure(f"orders printed more than once: {dupes}")
    kitchen = run.kitchen_ids()
    results["kitchen_tickets"] = len(kitchen)
    if sorted(kitchen) != sorted(set(kitchen)):
        raise Failure(f"kitchen tickets printed more than once: {sorted({i for i in kitchen if kitchen.count(i) > 1})}")
    if set(kitchen) != set(ids):
        raise Failure(f"the counter printed {sorted(set(ids))} but the kitchen {sorted(set(kitchen))}")
    if sorted(set(marked)) != sorted(set(ids)):
        raise Failure(f"printed {sorted(set(ids))} but confirmed {sorted(set(marked))}")
    if len(marked) != len(set(marked)):
        raise Failure("an order was confirmed twice")
    def due():
        state = run.admin("/__sandbox/state")
        printed = set(state.get("printed", []))
        return [o["id"] for o in state.get("orders", [])
                if o.get("status") in ("accepted", "preparation") and o["id"] not in printed]
    # An order accepted just now gets one print poll (5 s) to come out.
    try:
        wait_for("every accepted order to be printed", lambda: not due(), 12, 1)
    except Failure:
        raise Failure(f"accepted orders never printed: {due()}")


def close_through_question(run, results):
    """Closing the window while the shop is open asks first: "Continuar
    aberto" (the default, Escape) keeps it, "Fechar" ends it with 0."""
    # A window manager, for the close key and the question's focus.
    run.spawn(["openbox"], env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.5)
    win = run.window("Reruzu")
    for answer in ("stay", "close"):
        run.xdo("windowactivate", "--sync", win, check=False)
        run.key("alt+F4")
        box = run.window("Fechar o Korvana Ruvara", 15)
        run.xdo("windowactivate", "--sync", box, check=False)
        time.sleep(0.8)
        if answer == "stay":
            run.screenshot("close-question.png")
            run.key("Escape")
            time.sleep(1.5)
            if run.app.poll() is not None:
                raise Failure("Escape on the close question ended the program")
        else:
            # From the default "Continuar aberto", Tab reaches "Fechar".
            run.key("Tab", "space")
            wait_for("the program to end", lambda: run.app.poll() is not None, 20)
    results["closed_through_question_exit"] = run.app.returncode
    if run.app.returncode != 0:
        raise Failure(f"the program ended with {run.app.returncode} after Fechar")
    log("closed through the question: Continuar aberto kept it, Fechar ended it with 0")


def resilience(run, results):
    """Faults for a bounded time; the board must recover after each."""
    faults = 0
    polls_before = run.count("GET", r"^/api/orders/list")
    errors_before = run.app_log().count("Erro ao buscar pedidos")

    # 1. A burst of 503 with Retry-After on the order list (retried, then a failure).
    run.admin("/__sandbox/fault", {"path": "/api/orders/list", "kind": "status", "status": 503,
                                   "count": 4, "retry_after": 1})
    faults += 1
    # 2. HTML instead of JSON on the accepted orders and the order list.
    run.admin("/__sandbox/fault", {"path": "/api/kitchen/accepted-orders", "kind": "html", "count": 2})
    run.admin("/__sandbox/fault", {"path": "/api/orders/list", "kind": "html", "count": 1})
    faults += 2
    wait_for("the faults to be consumed", lambda: not run.admin("/__sandbox/state").get("faults"), 90, 1)
    # 3. A slow answer, past the 15 s time-out of the order list, once.
    run.admin("/__sandbox/fault", {"path": "/api/orders/list", "kind": "delay", "delay_ms": 17000, "count": 1})
    faults += 1
    wait_for("the slow answer to be consumed", lambda: not run.admin("/__sandbox/state").get("faults"), 90, 1)
    # 4. Answers trickling in at a byte a second: every try of one board poll
    # and of one print poll. Each try ends at its 15 s deadline; the poll
    # then fails as a time-out and the next one recovers.
    timeouts_before = run.app_log().count("não respondeu a tempo")
    for path in ("/api/orders/list", "/api/kitchen/accepted-orders"):
        run.admin("/__sandbox/fault", {"path": path, "kind": "trickle", "count": 4})
    faults += 2
    trickle_order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente Gota a Gota",
                                                    "is_scheduled": False})
    wait_for("the trickling answers to be consumed",
             lambda: not run.admin("/__sandbox/state").get("faults"), 150, 1)
    wait_for("the trickling poll to fail as a time-out",
             lambda: run.app_log().count("não respondeu a tempo") > timeouts_before, 90, 1)
    results["trickle_timeouts_logged"] = run.app_log().count("não respondeu a tempo") - timeouts_before
    wait_for(f"#{trickle_order['id']} printed after the trickle",
             lambda: int(trickle_order["id"]) in order_ids_in_capture(run.captured()), 90, 1)
    # A cash order placed during the trouble is still accepted and printed once.
    order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente Resiliência"})
    oid = int(order["id"])
    # 5. The service process stopped for a while, then resumed.
    run.sandbox.send_signal(signal.SIGSTOP)
    faults += 1
    time.sleep(20)
    run.sandbox.send_signal(signal.SIGCONT)
    wait_for(f"#{oid} printed after the faults", lambda: oid in order_ids_in_capture(run.captured()), 90, 1)
    polls_after_recovery = run.count("GET", r"^/api/orders/list")
    wait_for("a good poll after the faults",
             lambda: run.count("GET", r"^/api/orders/list") > polls_after_recovery, 40, 1)
    time.sleep(6)
    errors = run.app_log().count("Erro ao buscar pedidos") - errors_before
    list_requests = [r for r in run.requests() if r.get("method") == "GET"
                     and r.get("path", "").startswith("/api/orders/list")][polls_before:]
    results.update({
        "faults_injected": faults,
        "order_list_requests": len(list_requests),
        "order_list_answered_with_error_status": sum(1 for r in list_requests if r.get("status", 200) >= 400),
        "polls_failed": errors,
        "polls_recovered_after_faults": run.count("GET", r"^/api/orders/list") - polls_after_recovery,
        "resilience_order": oid,
    })
    if errors < 1:
        raise Failure("the injected faults never showed as poll errors")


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


def disk_full_mid_shift(run, results):
    """The data folder's disk fills (a small tmpfs mounted over the ledger's
    folder in the program's namespace, filled to its last byte): orders still
    print once, the program says the history is not written (once); with room
    again the next write holds everything."""
    if not run.own_mounts:
        log("disk full mid-shift: skipped (needs root for a mount namespace of the program's own)")
        results["disk_full"] = "skipped"
        return
    folder = os.path.join(run.work, "data", "Korvana", "Korvana Ruvara")
    ledger = os.path.join(folder, "print-ledger.json")
    r = run.in_app_mounts("sh", "-c", f"mount -t tmpfs -o size=256k tmpfs '{folder}' && "
                          f"{{ cat /dev/zero > '{folder}/filler' 2>/dev/null; true; }}")
    if r.returncode != 0:
        raise Failure(f"could not fill a tmpfs in the program's namespace: {r.stderr}")
    warned = "Não foi possível gravar o registro de impressões"
    before = run.app_log().count(warned)
    oids = []
    for name in ("Cliente Disco Cheio 1", "Cliente Disco Cheio 2"):
        order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": name,
                                                "is_scheduled": False})
        oids.append(int(order["id"]))
    for oid in oids:
        wait_for(f"#{oid} printed on a full disk", lambda: oid in order_ids_in_capture(run.captured()), 90, 1)
        wait_for(f"#{oid} confirmed on a full disk", lambda: 200 in mark_printed_answers(run, oid), 30, 1)
    wait_for("the warning of the unwritten history", lambda: run.app_log().count(warned) > before, 10, 0.5)
    r = run.in_app_mounts("cat", ledger)
    if any(str(oid) in r.stdout for oid in oids):
        raise Failure("the ledger on the full disk was written")
    results["disk_full_warnings"] = run.app_log().count(warned) - before
    if results["disk_full_warnings"] != 1:
        raise Failure(f"the unwritten history was warned {results['disk_full_warnings']} times, not once")
    # Room again: the next order's write holds them all.
    run.in_app_mounts("rm", "-f", f"{folder}/filler")
    order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente Disco Livre",
                                            "is_scheduled": False})
    oid = int(order["id"])
    wait_for(f"#{oid} printed with room again", lambda: oid in order_ids_in_capture(run.captured()), 90, 1)
    wait_for("the ledger written again",
             lambda: all(str(i) in run.in_app_mounts("cat", ledger).stdout for i in oids + [oid]), 30, 1)
    run.in_app_mounts("umount", "-l", folder)
    results["disk_full_orders"] = oids + [oid]
    log(f"disk full mid-shift: #{oids} printed once each and warned once; #{oid} written with room again")


def kill_during_a_print(run, results):
    """cupsd stops (SIGSTOP) while the program hands an order to lp; the
    program is killed (SIGKILL) then, lp with it; cupsd resumes: nothing comes
    out; the restarted program prints each order it was handing over once
    and says why. An order placed earlier may still be the one in lp: the
    ledger says which were being handed over."""
    pidfile = os.path.join(run.work, "cups", "cupsd.pid")
    with open(pidfile) as f:
        cupsd = int(f.read().strip())
    ledger = os.path.join(run.work, "data", "Korvana", "Korvana Ruvara", "print-ledger.json")
    os.kill(cupsd, signal.SIGSTOP)
    try:
        order = run.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente Interrompido",
                                                "is_scheduled": False})
        oid = int(order["id"])
        lp = wait_for(f"lp handing #{oid} over to the stopped cupsd", lambda: app_children(run, "lp"), 60, 0.1)
        run.app.send_signal(signal.SIGKILL)
        run.app.wait(timeout=10)
        wait_for("lp to end with the program", lambda: not any(running(p) for p in lp), 5, 0.1)
    finally:
        os.kill(cupsd, signal.SIGCONT)
    with open(ledger) as f:
        handing = sorted({r["order"] for r in json.load(f)["records"] if r["state"] == "handing-over"})
    if not handing:
        raise Failure("no order was being handed over when the program was killed")
    time.sleep(3)
    for i in handing + [oid]:
        if i in order_ids_in_capture(run.captured()):
            raise Failure(f"#{i} came out after the program was killed")
    run.start_app()
    sign_in_again(run)
    for i in sorted(set(handing + [oid])):
        wait_for(f"#{i} printed after the restart", lambda: i in order_ids_in_capture(run.captured()), 90, 1)
        wait_for(f"#{i} confirmed after the restart", lambda: 200 in mark_printed_answers(run, i), 30, 1)
    time.sleep(6)
    receipts = {i: order_ids_in_capture(run.captured()).count(i) for i in sorted(set(handing + [oid]))}
    results["killed_handing_over"] = handing
    results["killed_order"] = oid
    results["killed_order_receipts"] = receipts
    for i, n in receipts.items():
        if n != 1:
            raise Failure(f"#{i} printed {n} times across the kill")
    for i in handing:
        if f"Pedido #{i}: o programa terminou enquanto entregava o trabalho" not in run.app_log():
            raise Failure(f"the restarted program did not say why #{i} printed again")
    log(f"a kill during a print: #{handing} handed over when killed, each printed once after the restart, as #{oid}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--screenshots")
    ap.add_argument("--resilience", action="store_true")
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "cupsd", "import"):
        if not shutil.which(tool):
            print(f"e2e: {tool} missing (scripts/setup installs it)", file=sys.stderr)
            return 1
    work = os.path.join(os.path.abspath(args.build), "e2e-resilience" if args.resilience else "e2e")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    run = Run(os.path.abspath(args.build), work, args.screenshots)
    run.own_mounts = args.resilience and os.geteuid() == 0 and bool(shutil.which("nsenter"))
    results = {}
    try:
        run.start_xvfb()
        run.start_sandbox()
        run.printed_at_start = set(run.admin("/__sandbox/state").get("printed", []))
        run.start_cups()
        run.prepare_env()
        run.start_app()
        if args.resilience:
            results["sign_in_through_trickle_s"] = round(sign_in_through_trickle(run))
        else:
            sign_in(run)
        check_board(run, results)
        check_auto_accept_and_print(run, results)
        if not args.resilience:
            check_stopped_queue(run, results)
            session_drop(run, results)
        if args.resilience:
            resilience(run, results)
            disk_full_mid_shift(run, results)
            kill_during_a_print(run, results)
        check_printed_once(run, results)
        if not args.resilience:
            check_ledger_across_restart(run, results)
            check_small_screen(run, results)
        if run.app.poll() is not None:
            raise Failure(f"the program exited with {run.app.returncode}")
        if not args.resilience:
            close_through_question(run, results)
        leaked = [s for s in (PASSWORD, "senha-errada", EMAIL) if s in run.app_log()]
        if leaked:
            raise Failure("credentials found in the program's log")
        log_file = os.path.join(work, "data", "Korvana", "Korvana Ruvara", "logs", "korvana-ruvara.log")
        if not os.path.exists(log_file):
            raise Failure(f"the program wrote no log file at {log_file}")
        with open(log_file, errors="replace") as f:
            file_text = f.read()
        if any(s in file_text for s in (PASSWORD, "senha-errada", EMAIL)):
            raise Failure("credentials found in the program's log file")
        results["log_file_lines"] = file_text.count("\n")
        log("results " + json.dumps(results))
        print("1 passed, 0 failed")
        return 0
    except Failure as e:
        log(f"FAILED: {e}")
        log("app log tail:\n" + run.app_log()[-3000:] if os.path.exists(os.path.join(work, "app.err")) else "")
        log("results " + json.dumps(results))
        return 1
    finally:
        run.stop_all()


if __name__ == "__main__":
    sys.exit(main())
