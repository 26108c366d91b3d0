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
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
import harness  # noqa: E402
from harness import Failure  # noqa: E402

from e2e_run import (  # noqa: E402
    EMAIL,
    PASSWORD,
    QUEUE,
    Run,
    accepted_here,
    log,
    mark_printed_answers,
    order_ids_in_capture,
    sign_in,
    sign_in_again,
    visible_windows,
    wait_for,
)
from e2e_resilience_steps import disk_full_mid_shift, kill_during_a_print, resilience, sign_in_through_trickle  # noqa: E402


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
    run.focus(dialog)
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

    def ask():
        run.xdo("windowactivate", "--sync", win, check=False)
        run.key("alt+F4")

    harness.answer_close_question(run, ask, lambda box: run.xdo("windowactivate", "--sync", box, check=False))
    results["closed_through_question_exit"] = run.app.returncode
    if run.app.returncode != 0:
        raise Failure(f"the program ended with {run.app.returncode} after Fechar")
    log("closed through the question: Continuar aberto kept it, Fechar ended it with 0")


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
