#!/usr/bin/env python3
"""The Windows program under wine, on its own X display.

    wine_run.py program   --windows-build DIR --build DIR [--screenshots DIR]
    wine_run.py installer --windows-build DIR --build DIR [--screenshots DIR]

program: the deployed folder's korvana-ruvara.exe in a fresh wine prefix,
against the sandbox shop (the Linux build's korvana-sandbox) and a private
CUPS scheduler reached through wine's spooler. It signs in with the keyboard,
the board polls, an order paid on delivery is accepted by the program and its
receipt reaches the capture queue as a raw job holding two framed copies, a
kitchen ticket reaches a second spooler queue and a kitchen printer on the
loopback network (through Winsock), the order confirmed once; the chime's
PlaySound call is logged; with another program in front a new order flashes
the taskbar button (FlashWindowEx in the log); a second start ends with 0 and
the first is asked to show itself; the printer probe lists the queues through the
program's own listing (EnumPrinters) with the thermal guess.

installer: the NSIS installer in a fresh prefix with a Brazilian-Portuguese
locale, clicked through page by page (a screenshot of each); the per-user
install, its Start-menu entries, the desktop shortcut, the uninstall entry with
its size, nothing in HKLM and the program's version resource; the program the
last page started refuses the uninstaller; the silent uninstall keeps the
settings; a silent install with start with Windows, an upgrade over it, and an
uninstall that removes the settings too.

Exits 77 (skipped) when the Windows build is missing, 1 on a failure.
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import harness  # noqa: E402
from harness import Failure  # noqa: E402

EMAIL = "wine@korvana.local"
PASSWORD = "senha-wine-123"
QUEUE = "e2e-80mm"
# A second queue whose name alone makes it look like a receipt printer.
THERMAL_QUEUE = "termica-58mm"
TITLE = "Korvana"
SKIP = 77

ESC_INIT = b"\x1b\x40"
CUT = b"\x0a\x0a\x1d\x56\x42\x00"


def log(msg):
    print(f"[wine] {msg}", flush=True)


def wait_for(what, predicate, timeout, interval=0.5):
    return harness.wait_for(what, predicate, timeout, interval)


def find_tool(candidates):
    for c in candidates:
        path = c if os.path.isabs(c) else shutil.which(c)
        if path and os.access(path, os.X_OK):
            return path
    return None


class Wine:
    """One prefix, one X display, one environment for every wine command in it."""

    def __init__(self, work):
        self.work = work
        self.procs = []
        self.display = None
        self.env = None
        self.prefix = os.path.join(work, "prefix")
        self.wine = find_tool(["/usr/lib/wine/wine64", "wine64", "wine"])
        self.wineserver = find_tool(["/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "wineserver"])
        self.cups_dir = os.path.join(work, "cups")
        self.cups_server = None

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def start_xvfb(self):
        self.display = harness.start_xvfb(self.spawn, "1440x900x24")
        log(f"Xvfb on {self.display}")

    def start_cups(self, queues):
        self.cups_server = harness.start_cups(self.cups_dir)
        captures = {}
        for q in queues:
            captures[q] = harness.add_queue(self.cups_dir, q)
        log(f"cupsd at {self.cups_server}, queues {', '.join(queues)}")
        return captures

    def fonts_conf(self):
        # Only DejaVu and Symbola: a bitmap-only colour emoji font visible to
        # wine crashes Qt's font fallback in QWindowsFontEngine::getCMap.
        dirs = [d for d in ("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/ancient-scripts")
                if os.path.isdir(d)]
        path = os.path.join(self.work, "fonts.conf")
        with open(path, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n')
            for d in dirs:
                f.write(f"  <dir>{d}</dir>\n")
            f.write(f"  <cachedir>{os.path.join(self.work, 'fontcache')}</cachedir>\n</fontconfig>\n")
        return path

    def prepare(self, extra_env=None, dll_folder=None):
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_LOGGING_RULES"):
            env.pop(k, None)
        env.update({
            "DISPLAY": self.display,
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win64",
            "WINEDEBUG": "-all",
            # No Mono or Gecko download prompts in a fresh prefix.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "FONTCONFIG_FILE": self.fonts_conf(),
            "LANG": "C.UTF-8",
        })
        if self.cups_server:
            env["CUPS_SERVER"] = self.cups_server
        if dll_folder:
            # The probes live outside the deployed folder and load its DLLs.
            env["WINEPATH"] = "Z:" + os.path.abspath(dll_folder).replace("/", "\\")
        env.update(extra_env or {})
        self.env = env
        log("creating the wine prefix")
        t0 = time.monotonic()
        self.run(["wineboot", "-i"], timeout=300)
        reg = os.path.join(self.work, "setup.reg")
        with open(reg, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\r\n\r\n"
                    # The dialog font: without this "MS Shell Dlg" comes out serif.
                    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n"
                    "\"MS Shell Dlg\"=\"DejaVu Sans\"\r\n\"MS Shell Dlg 2\"=\"DejaVu Sans\"\r\n"
                    "\"Segoe UI\"=\"DejaVu Sans\"\r\n\r\n"
                    # A crash is reported in the log, never as a dialog that waits.
                    "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\r\n\"ShowCrashDialog\"=dword:00000000\r\n\r\n")
            for key, values in (getattr(self, "settings", None) or {}).items():
                f.write(f"[HKEY_CURRENT_USER\\{key}]\r\n")
                for name, value in values.items():
                    f.write(f"\"{name}\"=\"{value}\"\r\n")
                f.write("\r\n")
        self.run(["reg", "import", reg], timeout=120)
        log(f"prefix ready in {time.monotonic() - t0:.0f} s")

    def run(self, args, timeout=120, check=True):
        out = open(os.path.join(self.work, "wine-commands.log"), "a")
        out.write(f"$ wine {' '.join(args)}\n")
        out.flush()
        r = subprocess.run([self.wine, *args], env=self.env, stdout=subprocess.PIPE, stderr=out,
                           timeout=timeout)
        text = r.stdout.decode("utf-8", "replace")
        out.write(text)
        out.close()
        if check and r.returncode != 0:
            raise Failure(f"wine {' '.join(args)} exited with {r.returncode}")
        return r.returncode, text

    def start(self, args, log_name):
        out = open(os.path.join(self.work, log_name), "w")
        return self.spawn([self.wine, *args], env=self.env, stdout=out, stderr=subprocess.STDOUT)

    def windows_path(self, path):
        """The Unix path of a C: path in this prefix."""
        m = re.match(r"^[Cc]:\\(.*)$", path)
        if not m:
            raise Failure(f"not a path on C: {path!r}")
        return os.path.join(self.prefix, "drive_c", *m.group(1).split("\\"))

    def windows_path_of(self, path):
        """The C: path of a file inside this prefix's drive_c."""
        rel = os.path.relpath(path, os.path.join(self.prefix, "drive_c"))
        return "C:\\" + rel.replace("/", "\\")

    def user_dir(self):
        users = [d for d in glob.glob(os.path.join(self.prefix, "drive_c", "users", "*"))
                 if os.path.basename(d) != "Public" and os.path.isdir(os.path.join(d, "AppData"))]
        if not users:
            raise Failure("the wine prefix has no user folder")
        return users[0]

    def stop_all(self):
        if self.wineserver and self.env:
            subprocess.run([self.wineserver, "-k"], env=self.env, capture_output=True, timeout=60)
        harness.stop_processes(self.procs, timeout=10)
        if self.cups_server:
            harness.stop_cups(self.cups_dir)

    # ---- the display ---------------------------------------------------------
    def xdo(self, *args, check=True):
        return harness.xdotool(self.env, *args, check=check)

    def window(self, name_re, timeout):
        return harness.find_window(self.env, name_re, timeout, interval=0.5)

    def focus(self, win):
        self.xdo("windowactivate", "--sync", win, check=False)
        self.xdo("windowfocus", "--sync", win, check=False)

    def type_text(self, text):
        self.xdo("type", "--delay", "40", "--", text)

    def key(self, *keys):
        self.xdo("key", "--delay", "60", *keys)

    def screenshot(self, directory, name):
        if not directory:
            return None
        os.makedirs(directory, exist_ok=True)
        path = os.path.join(directory, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True)
        log(f"screenshot {path}")
        return path


# ---- the sandbox shop ---------------------------------------------------------
class Shop:
    def __init__(self, build, work):
        self.work = work
        self.log_path = os.path.join(work, "requests.jsonl")
        exe = harness.sandbox_program(build)
        if not os.access(exe, os.X_OK):
            raise Failure(f"{exe} missing: build the Linux tree first")
        self.proc, self.base_url = harness.start_sandbox(subprocess.Popen, build, work, EMAIL, PASSWORD,
                                                         timeout=15, interval=0.5)
        log(f"sandbox at {self.base_url}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=10)

    def requests(self):
        return harness.read_requests(self.log_path)

    def count(self, method, path_re):
        return harness.count_requests(self.requests(), method, path_re)

    def admin(self, path, body=None):
        return harness.admin(self.base_url, path, body, timeout=10)

    def chime(self):
        with urllib.request.urlopen(self.base_url + "/assets/audio/notify.wav", timeout=10) as r:
            return r.read()


def split_jobs(data):
    """The capture file as raw jobs; each must be framed ESC @ ... LF LF GS V B 0."""
    jobs = []
    rest = data
    while rest:
        if not rest.startswith(ESC_INIT):
            raise Failure(f"a job does not start with ESC @: {rest[:40]!r}")
        end = rest.find(CUT)
        if end < 0:
            raise Failure(f"a job does not end with LF LF GS V B 0: {rest[-40:]!r}")
        jobs.append(rest[len(ESC_INIT):end])
        rest = rest[end + len(CUT):]
    return jobs


def receipt_of(job, oid):
    """Whether a job is the receipt of order `oid` (its number is printed zero-padded)."""
    return re.search(rb"PEDIDO #0*" + str(oid).encode() + rb"\b", job) is not None


def check_receipt_bytes(text, oid, width):
    if ESC_INIT in text or b"\x1d" in text:
        raise Failure("a control command inside the receipt text")
    if b"\r" in text:
        raise Failure("line feeds were translated on the way to the printer")
    if any(b > 0x7E or (b < 0x20 and b != 0x0A) for b in text):
        raise Failure("the receipt holds bytes outside printable ASCII")
    if not text.endswith(b"\n\n\n"):
        raise Failure(f"the receipt does not end with its three line feeds: {text[-20:]!r}")
    lines = text.decode("ascii").split("\n")
    if not receipt_of(text, oid):
        raise Failure(f"the receipt is not the one of #{oid}")
    long_lines = [line for line in lines if len(line) > width]
    if long_lines:
        raise Failure(f"receipt lines wider than {width}: {long_lines[:3]}")
    if "=" * width not in lines:
        raise Failure(f"the receipt was not laid out for {width} characters")


# ---- the program run ------------------------------------------------------------
def run_program(args, work):
    deploy = os.path.join(args.windows_build, "deploy")
    exe = os.path.join(deploy, "korvana-ruvara.exe")
    probe = os.path.join(args.windows_build, "tests", "win32", "probes", "printer_listing_probe.exe")
    for f in (exe, probe):
        if not os.path.exists(f):
            print(f"wine_run: {f} missing: run scripts/windows-build", file=sys.stderr)
            return SKIP
    w = Wine(work)
    shop = None
    kitchen = None
    results = {}
    try:
        w.start_xvfb()
        shop = Shop(os.path.abspath(args.build), work)
        captures = w.start_cups([QUEUE, THERMAL_QUEUE])
        # Settings stored beforehand: auto-accept on, the capture queue chosen
        # for two copies of the receipt, and two kitchen printers: a second
        # spooler queue and one on the network.
        kitchen = harness.NetPrinter()
        settings_key = "Software\\Korvana\\DorozuRozarez"
        w.settings = {
            settings_key + "\\auto_accept": {"enabled": "true"},
            settings_key + "\\printer": {"name": QUEUE, "paper_width": "80mm", "copies": "2"},
            settings_key + "\\printers\\extra": {"size": "2"},
            settings_key + "\\printers\\extra\\1": {"kind": "system", "name": THERMAL_QUEUE, "ticket": "kitchen",
                                                    "paper_width": "80mm"},
            settings_key + "\\printers\\extra\\2": {"kind": "network", "name": kitchen.address,
                                                    "address": kitchen.address, "ticket": "kitchen"},
        }
        w.prepare({"KORVANA_BASE_URL": shop.base_url,
                   # Info lines too, so that the sound and the prints show in the log.
                   # Wine hands QT_* to Windows programs only under this name.
                   "WINEQT_LOGGING_RULES": "korvana.*.info=true"}, dll_folder=deploy)
        user = w.user_dir()
        # The chime comes from the service's own web host; seed the cache in
        # the temporary folder that Windows programs get (%TEMP%).
        cache = os.path.join(w.windows_path(w.run(["cmd", "/c", "echo", "%TEMP%"])[1].strip()), "Korvana")
        os.makedirs(cache, exist_ok=True)
        with open(os.path.join(cache, "notify.wav"), "wb") as f:
            f.write(shop.chime())
        log_file = os.path.join(user, "AppData", "Local", "Korvana", "Korvana Ruvara", "logs",
                                "korvana-ruvara.log")

        def app_log():
            if not os.path.exists(log_file):
                return ""
            with open(log_file, encoding="utf-8", errors="replace") as f:
                return f.read()

        # The printer listing of the program itself, through the spooler.
        _, listing = w.run([probe], timeout=120)
        rows = [line.split("\t") for line in listing.splitlines() if "\t" in line]
        log("printers: " + "; ".join("|".join(r) for r in rows))
        by_name = {r[0]: r for r in rows}
        for queue, thermal in ((QUEUE, "-"), (THERMAL_QUEUE, "thermal")):
            row = by_name.get(queue)
            if not row:
                raise Failure(f"the queue {queue} is not in the listing: {listing!r}")
            if row[1] != f"CUPS:{queue}" or row[2] != thermal or row[3] != queue:
                raise Failure(f"unexpected listing of {queue}: {row}")
        results["printers_listed"] = len(rows)

        app = w.start([exe], "app.out")
        win = w.window(TITLE, 180)
        log("sign-in window is up")
        time.sleep(3)  # the first paint under wine
        w.focus(win)
        time.sleep(1)
        w.screenshot(args.screenshots, "windows-login.png")
        w.type_text(EMAIL)
        w.key("Tab")
        w.type_text(PASSWORD)
        w.key("Return")
        wait_for("the sign-in post", lambda: shop.count("POST", r"^/login-submit$") >= 1, 60)
        wait_for("the store state read at start", lambda: shop.count("GET", r"^/tenant/orders$") >= 1, 60)
        if shop.count("POST", r"^/login-submit$") != 1:
            raise Failure("one Enter must make exactly one sign-in attempt")
        log("signed in")
        wait_for("the first board poll", lambda: shop.count("GET", r"^/api/orders/list") >= 1, 60)
        time.sleep(4)
        w.screenshot(args.screenshots, "windows-board.png")
        # At the first poll the pending orders that are not taken automatically ring.
        wait_for("the chime's PlaySound call in the log", lambda: "PlaySound(" in app_log(), 60)
        results["playsound"] = re.search(r"PlaySound\([^\n]*", app_log()).group(0)

        order = shop.admin("/__sandbox/orders", {"payment_method": "money", "customer_name": "Cliente Wine",
                                                 "is_scheduled": False})
        oid = int(order["id"])
        log(f"cash order #{oid} placed")

        def accepted():
            return any(r.get("method") == "POST" and r.get("path") == "/tenant/orders/update-api"
                       and f"order_id={oid}&" in r.get("body", "") and "status=accepted" in r.get("body", "")
                       for r in shop.requests())

        wait_for(f"auto-accept of #{oid}", accepted, 90)
        log(f"#{oid} accepted by the program")

        def captured():
            path = captures[QUEUE]
            return open(path, "rb").read() if os.path.exists(path) else b""

        def receipts():
            return [j for j in split_jobs(captured()) if receipt_of(j, oid)]

        def kitchen_tickets():
            path = captures[THERMAL_QUEUE]
            data = open(path, "rb").read() if os.path.exists(path) else b""
            return [j for j in split_jobs(data) if receipt_of(j, oid)]

        def network_tickets():
            return [j for job in kitchen.jobs() for j in split_jobs(job) if receipt_of(j, oid)]

        wait_for(f"the receipts of #{oid}", lambda: len(receipts()) >= 2, 90)
        wait_for(f"the kitchen tickets of #{oid}", lambda: kitchen_tickets() and network_tickets(), 90)
        # One more print poll and a board poll: nothing is printed or confirmed again.
        time.sleep(12)
        mine = receipts()
        if len(mine) != 2 or mine[0] != mine[1]:
            raise Failure(f"#{oid} printed {len(mine)} framed copies on {QUEUE}, two wanted")
        check_receipt_bytes(mine[0], oid, 48)
        for where, tickets, width in ((THERMAL_QUEUE, kitchen_tickets(), 48), ("a rede", network_tickets(), 48)):
            if len(tickets) != 1:
                raise Failure(f"#{oid} printed {len(tickets)} kitchen tickets on {where}")
            check_receipt_bytes(tickets[0], oid, width)
            if b"*** COZINHA ***" not in tickets[0] or b"R$" in tickets[0]:
                raise Failure(f"{where} did not get the kitchen ticket of #{oid}")
        results["kitchen_ticket_bytes"] = len(network_tickets()[0])
        marks = shop.count("POST", rf"^/api/kitchen/mark-printed/{oid}$")
        if marks != 1:
            raise Failure(f"#{oid} confirmed {marks} times")
        results["receipt_bytes"] = len(mine[0]) + len(ESC_INIT) + len(CUT)
        results["jobs_captured"] = len(split_jobs(captured()))
        for printer in (QUEUE, THERMAL_QUEUE, kitchen.address):
            if f"Recibo enviado: {printer}" not in app_log():
                raise Failure(f"the print on {printer} was not logged")

        # Another program in front (wine's own Notepad takes the foreground
        # from the program): a new order rings and the taskbar button flashes.
        other = w.start(["notepad"], "notepad.out")
        w.focus(w.window("Notepad|Bloco de notas", 60))
        time.sleep(2)
        shop.admin("/__sandbox/orders", {"payment_method": "pix", "customer_name": "Cliente Pisca",
                                         "is_scheduled": False})
        wait_for("FlashWindowEx in the log", lambda: "FlashWindowEx" in app_log(), 60)
        results["flash"] = re.search(r"FlashWindowEx[^\n]*", app_log()).group(0)
        other.terminate()

        # A second start ends at once with 0 and asks the first to show itself.
        rc, _ = w.run([exe], timeout=90, check=False)
        results["second_start_exit"] = rc
        if rc != 0:
            raise Failure(f"a second start exited with {rc}")
        wait_for("the first copy to be asked", lambda: "Outra execução pediu esta janela" in app_log(), 30)

        if app.poll() is not None:
            raise Failure(f"the program exited with {app.returncode}")
        text = app_log()
        wine_out = open(os.path.join(work, "app.out"), errors="replace").read()
        for where, body in (("log", text), ("wine output", wine_out)):
            if re.search(r"unhandled|exception", body, re.IGNORECASE):
                raise Failure(f"an exception in the {where}: {body[-2000:]}")
        leaked = [s for s in (PASSWORD, EMAIL) if s in text]
        if leaked:
            raise Failure("credentials found in the program's log")
        results["log_lines"] = text.count("\n")
        log("results " + json.dumps(results))
        print("1 passed, 0 failed")
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        log(f"FAILED: {e}")
        for name in ("app.out", "wine-commands.log"):
            path = os.path.join(work, name)
            if os.path.exists(path):
                log(f"{name} tail:\n" + open(path, errors="replace").read()[-3000:])
        try:
            for f in glob.glob(os.path.join(w.prefix, "drive_c", "users", "*", "AppData", "Local", "Korvana",
                                            "Korvana Ruvara", "logs", "*.log")):
                log(f"{f} tail:\n" + open(f, errors="replace").read()[-3000:])
        except OSError:
            pass
        log("results " + json.dumps(results))
        return 1
    finally:
        w.stop_all()
        if shop:
            shop.stop()
        if kitchen:
            kitchen.stop()


# ---- the installer ----------------------------------------------------------------
UNINST_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KorvanaRuvara"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
SETTINGS_KEY = "HKCU\\Software\\Korvana\\DorozuRozarez"
INSTALLER_PAGES = ("welcome", "readme", "directory", "components", "finish")


def reg_values(w, key):
    """The values of a registry key as `reg query` lists them; None when the key is not there."""
    rc, out = w.run(["reg", "query", key], timeout=60, check=False)
    if rc != 0:
        return None
    values = {}
    for line in out.splitlines():
        m = re.match(r"^\s+(\S.*?)\s+(REG_\w+)\s*(.*)$", line)
        if m:
            values[m.group(1)] = m.group(3).strip()
    return values


def version_resource(exe):
    """The strings of the program's version resource (UTF-16 in the file)."""
    data = open(exe, "rb").read()
    found = {}
    for name in ("CompanyName", "ProductName", "ProductVersion", "FileVersion"):
        key = (name + "\0").encode("utf-16-le")
        i = data.find(key)
        if i < 0:
            continue
        j = i + len(key)
        while data[j:j + 2] == b"\0\0":
            j += 2
        end = data.find(b"\0\0", j)
        while end >= 0 and (end - j) % 2:
            end = data.find(b"\0\0", end + 1)
        found[name] = data[j:end].decode("utf-16-le", "replace") if end > j else ""
    return found


def run_installer(args, work):
    setups = sorted(glob.glob(os.path.join(args.windows_build, "korvana-ruvara-*-win64-setup.exe")))
    if not setups:
        print(f"wine_run: no installer in {args.windows_build}: run scripts/windows-build", file=sys.stderr)
        return SKIP
    setup = setups[-1]
    w = Wine(work)
    results = {}
    try:
        w.start_xvfb()
        # A Brazilian system: the pages follow its language.
        w.prepare({"LANG": "pt_BR.UTF-8", "LC_ALL": "pt_BR.UTF-8"})
        user = w.user_dir()
        folder = os.path.join(user, "AppData", "Local", "Programs", "Korvana Ruvara")
        exe = os.path.join(folder, "korvana-ruvara.exe")
        # Wine points the desktop at the home folder: a folder of the prefix
        # instead, so the shortcut is seen here and lands nowhere else.
        desktop = os.path.join(user, "Desktop")
        if os.path.islink(desktop):
            os.unlink(desktop)
        os.makedirs(desktop, exist_ok=True)
        desktop_links = lambda: glob.glob(os.path.join(desktop, "*.lnk"))

        # 1. Through its pages with the keyboard, as a person would, with the
        # default choices; the last page starts the program.
        log(f"installing {os.path.basename(setup)} page by page")
        installer = w.start([setup], "setup.out")
        win = w.window("Korvana Ruvara", 120)
        time.sleep(3)
        for page in INSTALLER_PAGES:
            w.focus(win)
            time.sleep(1.5)
            w.screenshot(args.screenshots, f"windows-installer-{page}.png")
            w.key("Return")
            if page == "components":
                wait_for("the installed program", lambda: os.path.exists(exe), 120)
                time.sleep(4)  # the files page closes by itself
        wait_for("the installer to end", lambda: installer.poll() is not None, 60)
        log(f"installed in {folder}")
        for rel in ("Uninstall.exe", "Qt6Widgets.dll", "libcurl.dll", os.path.join("platforms", "qwindows.dll"),
                    os.path.join("styles", "qwindowsvistastyle.dll")):
            if not os.path.exists(os.path.join(folder, rel)):
                raise Failure(f"{rel} is not installed")
        links = glob.glob(os.path.join(user, "**", "Start Menu", "Programs", "Korvana Ruvara", "*.lnk"),
                          recursive=True)
        names = sorted(os.path.basename(p) for p in links)
        results["start_menu"] = names
        if names != ["Desinstalar o Korvana Ruvara.lnk", "Korvana Ruvara.lnk"]:
            raise Failure(f"unexpected Start-menu entries: {names}")
        if not desktop_links():
            raise Failure("no desktop shortcut (chosen by default)")
        entry = reg_values(w, UNINST_KEY) or {}
        results["uninstall_entry"] = entry
        for name in ("DisplayName", "DisplayVersion", "Publisher", "UninstallString", "EstimatedSize"):
            if not entry.get(name):
                raise Failure(f"the uninstall entry has no {name}: {entry}")
        if int(entry["EstimatedSize"], 16) < 10000:
            raise Failure(f"EstimatedSize too small: {entry['EstimatedSize']}")
        if reg_values(w, "HKLM\\Software\\Korvana") is not None:
            raise Failure("the installer wrote under HKLM\\Software\\Korvana")
        if reg_values(w, UNINST_KEY.replace("HKCU", "HKLM")) is not None:
            raise Failure("an uninstall entry under HKLM")
        if "KorvanaRuvara" in (reg_values(w, RUN_KEY) or {}):
            raise Failure("start with Windows is on without being chosen")
        resource = version_resource(exe)
        results["version_resource"] = resource
        if resource.get("ProductName") != "Korvana Ruvara" or resource.get("CompanyName") != "Korvana" \
                or not resource.get("ProductVersion", "").startswith("2.0.0"):
            raise Failure(f"the program's version resource: {resource}")

        # 2. The program the last page started is running: uninstalling refuses.
        w.window("Korvana — Reruzu", 180)
        log("the program started from the last page is up")
        time.sleep(2)
        w.screenshot(args.screenshots, "windows-installed-login.png")
        # The uninstaller hands over to a copy of itself in %TEMP% (wine
        # quotes an "_?=" path with blanks, so it cannot run in place): what
        # shows the refusal is what is left after it had its time.
        w.run([os.path.join(folder, "Uninstall.exe"), "/S"], timeout=120, check=False)
        time.sleep(10)
        results["uninstall_while_running_left"] = os.path.exists(exe) and reg_values(w, UNINST_KEY) is not None
        if not results["uninstall_while_running_left"]:
            raise Failure("uninstalling a running program went on")
        w.run(["taskkill", "/F", "/IM", "korvana-ruvara.exe"], timeout=60, check=False)
        wait_for("the program to end",
                 lambda: "korvana-ruvara.exe" not in w.run(["tasklist"], timeout=60, check=False)[1], 60)

        # 3. Uninstalled: the user's settings stay unless asked otherwise.
        w.run(["reg", "add", SETTINGS_KEY + "\\printer", "/v", "name", "/d", "cozinha", "/f"], timeout=60)
        w.run([os.path.join(folder, "Uninstall.exe"), "/S"], timeout=300, check=False)
        wait_for("the uninstaller to remove the program", lambda: not os.path.exists(exe), 120)
        wait_for("the uninstall entry to go", lambda: reg_values(w, UNINST_KEY) is None, 60)
        if desktop_links():
            raise Failure("the desktop shortcut stayed")
        if reg_values(w, SETTINGS_KEY + "\\printer") is None:
            raise Failure("the settings were removed without being asked")
        log("uninstalled; the settings stayed")

        # 4. Unattended, with start with Windows and no shortcut; then again
        # over it (an upgrade), which keeps both; then removed with the settings.
        quoted = '"' + w.windows_path_of(exe) + '"'
        for round_ in ("install", "upgrade"):
            rc, _ = w.run([setup, "/S", "/INICIAR_COM_WINDOWS", "/SEM_ATALHO"] if round_ == "install" else
                          [setup, "/S", "/SEM_ATALHO"], timeout=300, check=False)
            if rc != 0:
                raise Failure(f"the silent {round_} exited with {rc}")
            wait_for(f"the program after the {round_}", lambda: os.path.exists(exe), 60)
            run_value = (reg_values(w, RUN_KEY) or {}).get("KorvanaRuvara")
            if run_value != quoted:
                raise Failure(f"after the {round_} the Run value is {run_value!r}, not {quoted!r}")
            if desktop_links():
                raise Failure(f"a desktop shortcut after the {round_} without one")
        if reg_values(w, SETTINGS_KEY + "\\printer") is None:
            raise Failure("the upgrade removed the settings")
        w.run([os.path.join(folder, "Uninstall.exe"), "/S", "/REMOVER_CONFIGURACOES"], timeout=300, check=False)
        wait_for("the second uninstall", lambda: not os.path.exists(exe), 120)
        wait_for("the settings to go", lambda: reg_values(w, "HKCU\\Software\\Korvana") is None, 60)
        if "KorvanaRuvara" in (reg_values(w, RUN_KEY) or {}):
            raise Failure("the Run value stayed after uninstalling")
        log("results " + json.dumps(results, ensure_ascii=False))
        print("1 passed, 0 failed")
        return 0
    except (Failure, subprocess.TimeoutExpired) as e:
        log(f"FAILED: {e}")
        path = os.path.join(work, "wine-commands.log")
        if os.path.exists(path):
            log("wine-commands.log tail:\n" + open(path, errors="replace").read()[-3000:])
        log("results " + json.dumps(results, ensure_ascii=False))
        return 1
    finally:
        w.stop_all()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("what", choices=("program", "installer"))
    ap.add_argument("--windows-build", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--screenshots")
    args = ap.parse_args()
    if os.environ.get("KORVANA_SKIP_WINDOWS") == "1":
        print("wine_run: KORVANA_SKIP_WINDOWS=1: the Windows program is not tested", file=sys.stderr)
        return SKIP
    tools = ["Xvfb", "xdotool", "import"] + (["cupsd"] if args.what == "program" else [])
    for tool in tools:
        if not shutil.which(tool):
            print(f"wine_run: {tool} missing (scripts/setup installs it)", file=sys.stderr)
            return 1
    if not find_tool(["/usr/lib/wine/wine64", "wine64", "wine"]):
        print("wine_run: wine missing (scripts/setup installs wine64)", file=sys.stderr)
        return 1
    work = os.path.join(os.path.abspath(args.build), "wine-" + args.what)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if args.what == "program":
        return run_program(args, work)
    return run_installer(args, work)


if __name__ == "__main__":
    sys.exit(main())
