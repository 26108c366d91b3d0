"""The resilience steps of the end-to-end run (e2e.py --resilience): faults
injected for a bounded time, each followed by the board recovering and every
accepted order printed exactly once."""


import json
import os
import signal
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from harness import Failure  # noqa: E402

from e2e_run import (  # noqa: E402
    EMAIL,
    PASSWORD,
    app_children,
    log,
    mark_printed_answers,
    order_ids_in_capture,
    running,
    sign_in_again,
    wait_for,
)


def sign_in_through_trickle(run):
    """The first sign-in's form answer trickles: that try ends at its 15 s
    deadline, the next one signs in."""
    run.admin("/__sandbox/fault", {"path": "/login-submit", "kind": "trickle", "count": 1})
    win = run.window("Korvana")
    run.focus(win)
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
