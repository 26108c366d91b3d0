#pragma once

#include "api/json.h"
#include "api/models.h"
#include "services/print_ledger.h"
#include "services/printer.h"
#include "services/printer_settings.h"
#include "ui/board/board_logic.h"
#include "ui/board/card_order.h"
#include "ui/board/order_age.h"
#include "ui/shift/print_health.h"

#include <QSet>
#include <QStringList>
#include <vector>

// What one operator's shift at this station knows: the orders on the board,
// what was printed, the shop's state, the station's flags and clocks, and the
// printer. The main window owns it; the controllers that carry the shift get
// it by reference and the window shows it. Nothing here talks to a widget.
struct Shift {
    // `clock` is the workstation's clock (tests inject one).
    explicit Shift(board::Clock clock = {});
    // The printer health reads the clock through this object.
    Shift(const Shift&) = delete;
    Shift& operator=(const Shift&) = delete;

    board::OrderMap orders;          // orders of the last poll that got a list
    // The columns as they stand without a search, in the chosen card order
    // (`board/order`); a search shows what matches, in the same order.
    board::CardOrder card_order = board::CardOrder::Arrival;
    board::BoardStacks stacks;
    // New orders of the polls since the search field was last empty.
    QSet<qint64> arrived_in_search;
    bool is_store_open = true;
    ThermalPrinter printer;          // the main printer: reprints and test pages go here
    // The station's other printers, each printing every accepted order too.
    std::vector<ThermalPrinter> extra_printers;
    QSet<qint64> _printed_order_ids; // printed automatically in this run
    PrintLedger print_ledger;        // printed automatically, across restarts
    Json _cached_store_data;         // store header used by reprints
    bool auto_accept_enabled = false;
    bool repeat_alert_enabled = false;
    // This station prints accepted orders by itself (another may do it instead).
    bool auto_print_enabled = true;

    // The workstation's clock; the service's clock as the order list reports
    // it; the repeating chime; the printer's health.
    board::Clock clock;
    board::ServerClock server_clock;
    board::RepeatAlert repeat_alert;
    PrintHealth print_health;

    // Orders with a request of a card under way: their buttons stay disabled.
    QSet<qint64> busy_orders;
    // Of those, the ones whose status button ("Aceitar", "Pronto"...) started
    // the request: it reads its text and "…" until the answer.
    QSet<qint64> busy_status_buttons;

    // The saved printer, paper width and code page, when a printer was saved,
    // its copies and ticket, the station's other printers; and whether this
    // station prints automatically.
    void load_printer_settings();
    // Puts the other printers in place, set up from their settings on the
    // main printer's platform.
    void set_extra_printers(const std::vector<PrinterSettings>& printers);

    // Every printer the automatic printing prints on: the main one, when
    // chosen, then the others in their order; none without a main printer.
    std::vector<const ThermalPrinter*> station_printers() const;
    QStringList station_printer_names() const;
    // The printer of that name, or null.
    const ThermalPrinter* station_printer(const QString& name) const;
};
