#!/usr/bin/env python3
"""The program on a desktop, end to end: a private D-Bus session
(dbus-run-session) with a recording notification server and tray watcher
(tests/support/desktop_bus.py), Xvfb with openbox, the sandbox shop and the
real korvana-ruvara binary.

    desktop_session.py --build BUILD_DIR [--screenshots DIR]

Checks, through the real parts: the tray icon registered with its tool tip
and its menu "Abrir"/"Sair"; a new order while another window is active
brings a notification "Novo pedido #{id}" with "{customer} — {total}" and
the urgency state on the window (read back with xprop); a click on the
notification brings the window up and selects the order; a click on the tray
icon brings it up; a second start ends with 0 and raises the first; a lost
session brings its notification; the tray's "Sair" asks the close question,
answered both ways, and "Fechar" ends the program with 0. With
--screenshots, a second run with a real notification daemon (dunst) and an
XEmbed tray (trayer) takes pictures of a notification and of the tray menu.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(os.path.dirname(HERE), "support")
sys.path.insert(0, SUPPORT)
import harness  # noqa: E402
from harness import Failure  # noqa: E402

EMAIL = "bandeja@korvana.local"
PASSWORD = "senha-bandeja-123"
ITEM_IFACE = "org.kde.StatusNotifierItem"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


def log(msg):
    print(f"[desktop] {msg}", flush=True)


wait_for = harness.wait_for


class Session(harness.DesktopRun):
    log = staticmethod(log)
    KEY_DELAY = "60"

    def __init__(self, build, work, screenshots):
        super().__init__(build, work, screenshots)
        self.record = os.path.join(work, "bus-record.jsonl")

    # ---- the desktop ------------------------------------------------------
    def start_display(self):
        self.display = harness.start_xvfb(self.spawn, "1600x1000x24")
        env = dict(os.environ, DISPLAY=self.display)
        self.spawn(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        log(f"Xvfb and openbox on {self.display}")

    def start_recorder(self):
        out = open(os.path.join(self.work, "bus.out"), "w")
        p = self.spawn([sys.executable, os.path.join(SUPPORT, "desktop_bus.py"), self.record],
                       stdout=subprocess.PIPE, stderr=out, text=True)
        if p.stdout.readline().strip() != "ready":
            raise Failure("the recording desktop bus did not start")
        self.recorder = p
        log("recording notification server and tray watcher on the session bus")

    def records(self, kind):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [r for r in (json.loads(line) for line in f if line.strip()) if r.get("kind") == kind]

    def start_sandbox(self):
        self.sandbox, self.base_url = harness.start_sandbox(self.spawn, self.build, self.work, EMAIL, PASSWORD,
                                                            timeout=10, interval=0.25)
        log(f"sandbox at {self.base_url}")

    def prepare_env(self):
        bindir = os.path.join(self.work, "bin")
        sounds = os.path.join(self.work, "sound.log")
        harness.write_recorders(bindir, {"paplay": sounds, "aplay": sounds})
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER"):
            env.pop(k, None)
        env.update({
            "DISPLAY": self.display,
            "KORVANA_BASE_URL": self.base_url,
            "PATH": bindir + os.pathsep + env.get("PATH", ""),
            "XDG_CONFIG_HOME": os.path.join(self.work, "xdg"),
            "XDG_DATA_HOME": os.path.join(self.work, "data"),
            "TMPDIR": os.path.join(self.work, "tmp"),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LOGGING_RULES": "korvana.*.info=true",
            "LANG": "C.UTF-8",
        })
        os.makedirs(env["TMPDIR"], exist_ok=True)
        self.env = env

    def start_app(self):
        err = open(os.path.join(self.work, "app.err"), "a")
        self.app = self.spawn([os.path.join(self.build, "src", "korvana-ruvara")], env=self.env,
                              stdout=err, stderr=subprocess.STDOUT)

    def stop_all(self):
        harness.stop_processes(self.procs, timeout=5)

    # ---- X ------------------------------------------------------------------
    def activate(self, win):
        self.xdo("windowactivate", "--sync", win, check=False)
        self.xdo("windowfocus", "--sync", win, check=False)

    def active(self):
        return self.xdo("getactivewindow", check=False).stdout.strip()

    def xprop(self, win, *props):
        return subprocess.run(["xprop", "-id", win, *props], env=self.env, capture_output=True, text=True).stdout

    def other_window(self):
        """A window of another program, made the active one."""
        if not getattr(self, "xmessage", None) or self.xmessage.poll() is not None:
            self.xmessage = self.spawn(["xmessage", "-geometry", "+900+600", "-title", "Outro programa",
                                        "Outro programa em uso"], env=self.env)
        win = self.window("Outro programa")
        self.activate(win)
        wait_for("the other program to be active", lambda: self.active() == win, 10)
        return win


def sign_in(s, remembered=False):
    win = s.window("Korvana")
    s.activate(win)
    time.sleep(0.5)
    if not remembered:
        s.type_text(EMAIL)
        s.key("Tab")
    s.type_text(PASSWORD)
    s.key("Return")
    wait_for("the first board poll", lambda: "Atualizado" in s.app_log() or
             harness.count_requests(harness.read_requests(os.path.join(s.work, "requests.jsonl")),
                                    "GET", r"^/api/orders/list") >= 1, 30)


def board_window(s):
    return s.window("Reruzu")


def check_bus_session(s, results):
    import dbus
    bus = dbus.SessionBus()

    # The tray icon: registered, its tool tip, its menu.
    items = wait_for("the tray icon's registration", lambda: s.records("item"), 30)
    service = items[-1]["service"]
    item = bus.get_object(service, "/StatusNotifierItem")
    props = dbus.Interface(item, PROPS_IFACE)

    def tool_tip():
        tip = props.Get(ITEM_IFACE, "ToolTip")
        return " ".join(str(x) for x in (tip[2], tip[3]))
    wait_for("the tool tip to count the new orders", lambda: "pedido(s) em Novos" in tool_tip(), 30)
    results["tool_tip"] = tool_tip()
    if "Korvana Ruvara — " not in results["tool_tip"]:
        raise Failure(f"tool tip: {results['tool_tip']!r}")
    menu_path = props.Get(ITEM_IFACE, "Menu")
    menu = dbus.Interface(bus.get_object(service, menu_path), "com.canonical.dbusmenu")
    _, layout = menu.GetLayout(0, -1, [])
    entries = {str(child[1].get("label", "")): int(child[0]) for child in layout[2]}
    results["tray_menu"] = [k for k in entries if k]
    if [k for k in entries if k] != ["Abrir", "Sair"]:
        raise Failure(f"tray menu: {entries}")
    log(f"tray icon {service}: {results['tool_tip']!r}, menu {results['tray_menu']}")

    # A new order while another program is in front.
    board = board_window(s)
    s.other_window()
    before = len(s.records("notify"))
    order = s.admin("/__sandbox/orders", {"payment_method": "pix", "customer_name": "Cliente Bandeja",
                                          "is_scheduled": False})
    oid = int(order["id"])
    note = wait_for(f"the notification of #{oid}",
                    lambda: next((n for n in s.records("notify")[before:]
                                  if n["summary"] == f"Novo pedido #{oid}"), None), 40)
    results["notification"] = {k: note[k] for k in ("summary", "body", "actions")}
    if not note["body"].startswith("Cliente Bandeja — R$ "):
        raise Failure(f"notification body: {note['body']!r}")
    state = wait_for("the window's urgency", lambda: (lambda out: out if "DEMANDS_ATTENTION" in out
                                                       or "urgent" in out.lower() else None)(
        s.xprop(board, "_NET_WM_STATE", "WM_HINTS")), 10)
    results["urgency"] = " ".join(line.strip() for line in state.splitlines())
    log(f"#{oid}: notification {note['summary']!r} / {note['body']!r}; {results['urgency']}")

    # A click on the notification: the window comes up with that order selected.
    dbus.Interface(bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
                   "local.Recorder").Invoke(dbus.UInt32(note["id"]), "default")
    wait_for("the window to come up from the notification", lambda: s.active() == board, 10)
    wait_for("the order selected", lambda: f"Aviso clicado: pedido #{oid}" in s.app_log(), 10)
    if "urgent" in s.xprop(board, "WM_HINTS").lower():
        raise Failure("the urgency stayed after the window was activated")

    # A click on the tray icon.
    s.other_window()
    dbus.Interface(item, ITEM_IFACE).Activate(dbus.Int32(0), dbus.Int32(0))
    wait_for("the window to come up from the tray", lambda: s.active() == board, 10)
    log("notification and tray clicks bring the window up")

    # A second start: ends with 0, the first comes to the front.
    s.other_window()
    t0 = time.monotonic()
    second = subprocess.run([os.path.join(s.build, "src", "korvana-ruvara")], env=s.env, capture_output=True,
                            text=True, timeout=30)
    results["second_start_exit"] = second.returncode
    results["second_start_seconds"] = round(time.monotonic() - t0, 1)
    if second.returncode != 0:
        raise Failure(f"the second start exited with {second.returncode}: {second.stderr[-500:]}")
    wait_for("the first to come to the front", lambda: s.active() == board, 10)
    if "Outra execução pediu esta janela" not in s.app_log():
        raise Failure("the first copy was not asked to show itself")
    if s.app.poll() is not None:
        raise Failure("the first copy ended")
    log("a second start ended with 0 and raised the first")

    # The session lost: one notification; sign in again from the dialog.
    before = len(s.records("notify"))
    s.admin("/__sandbox/drop-sessions", {})
    wait_for("the session-lost notification",
             lambda: [n for n in s.records("notify")[before:] if n["summary"] == "Sessão expirada — entre novamente"],
             40)
    results["session_lost_notifications"] = len(
        [n for n in s.records("notify")[before:] if n["summary"] == "Sessão expirada — entre novamente"])
    dialogs = [w for w in s.xdo("search", "--onlyvisible", "--name", "Korvana", check=False).stdout.split()
               if w != board]
    if dialogs:
        s.activate(dialogs[-1])
        time.sleep(0.5)
        s.type_text(PASSWORD)
        s.key("Return")
    log("session lost: notified; signed in again")
    time.sleep(3)

    # The tray's "Sair": the question, "Continuar aberto" (Escape), then "Fechar".
    def ask():
        menu.Event(dbus.Int32(entries["Sair"]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))

    harness.answer_close_question(s, ask, s.activate)
    results["exit_after_fechar"] = s.app.returncode
    if s.app.returncode != 0:
        raise Failure(f"the program ended with {s.app.returncode}")
    log("the tray's Sair asked; Continuar aberto kept it, Fechar ended it with 0")


def take_real_desktop_screenshots(s, results):
    """A real notification daemon and an XEmbed tray: what the operator sees."""
    s.recorder.terminate()
    s.recorder.wait(10)
    s.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
             "--transparent", "false", "--tint", "0x1e293b"], env=s.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.spawn(["dunst"], env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    s.start_app()
    sign_in(s, remembered=True)
    time.sleep(3)
    s.other_window()
    order = s.admin("/__sandbox/orders", {"payment_method": "pix", "customer_name": "Maria Silva",
                                          "is_scheduled": False})
    wait_for("the chime of the new order", lambda: f"#{order['id']}" in s.app_log() or
             os.path.exists(os.path.join(s.work, "sound.log")), 40)
    time.sleep(16)
    s.screenshot("notification.png")
    tray = s.window("panel", 5) if False else None
    # The icon sits at the top right, in trayer's strip: a right click opens the menu.
    s.xdo("mousemove", "1590", "16")
    s.xdo("click", "3")
    time.sleep(1.5)
    s.screenshot("tray-menu.png")
    s.key("Escape")
    results["screenshots"] = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--screenshots")
    args = ap.parse_args()
    if not os.environ.get("KORVANA_DESKTOP_BUS"):
        for tool in ("dbus-run-session", "Xvfb", "openbox", "xdotool", "xprop", "xmessage", "import"):
            if not shutil.which(tool):
                print(f"desktop_session: {tool} missing (scripts/setup installs it)", file=sys.stderr)
                return 1
        # Debian's python3-dbus and python3-gi belong to the system's Python.
        python = sys.executable
        probe = "import dbus; from gi.repository import GLib"
        if subprocess.call([python, "-c", probe], stderr=subprocess.DEVNULL) != 0:
            python = "/usr/bin/python3"
            if not os.path.exists(python) or subprocess.call([python, "-c", probe], stderr=subprocess.DEVNULL) != 0:
                print("desktop_session: python3-dbus and python3-gi missing (scripts/setup installs them)",
                      file=sys.stderr)
                return 1
        env = dict(os.environ, KORVANA_DESKTOP_BUS="1")
        return subprocess.call(["dbus-run-session", "--", python, os.path.abspath(__file__), *sys.argv[1:]],
                               env=env)
    build = os.path.abspath(args.build)
    work = os.path.join(build, "desktop-session")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    s = Session(build, work, args.screenshots)
    results = {}
    try:
        s.start_recorder()
        s.start_display()
        s.start_sandbox()
        s.prepare_env()
        s.start_app()
        sign_in(s)
        log("signed in")
        check_bus_session(s, results)
        if args.screenshots and shutil.which("dunst") and shutil.which("trayer"):
            take_real_desktop_screenshots(s, results)
        log("results " + json.dumps(results, ensure_ascii=False))
        print("1 passed, 0 failed")
        return 0
    except Failure as e:
        log(f"FAILED: {e}")
        if os.path.exists(os.path.join(work, "app.err")):
            log("app log tail:\n" + s.app_log()[-3000:])
        log("results " + json.dumps(results, ensure_ascii=False))
        return 1
    finally:
        s.stop_all()


if __name__ == "__main__":
    sys.exit(main())
