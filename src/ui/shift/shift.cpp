#include "ui/shift/shift.h"

#include "utils/constants.h"
#include "utils/logging.h"

Shift::Shift(board::Clock workstation_clock)
    : _cached_store_data(Json{{"name", "Loja"}, {"phone", ""}, {"address", ""}}),
      clock(workstation_clock ? std::move(workstation_clock)
                              : board::Clock([] { return QDateTime::currentDateTime(); })),
      print_health([this] { return clock(); }) {
    auto settings = constants::open_settings();
    auto_accept_enabled = settings->value(constants::KEY_AUTO_ACCEPT, false).toBool();
    repeat_alert_enabled = settings->value(constants::KEY_REPEAT_ALERT, false).toBool();
    card_order = board::card_order_from_setting(settings->value(constants::KEY_BOARD_ORDER));
}

void Shift::load_printer_settings() {
    auto settings = constants::open_settings();
    auto_print_enabled = settings->value(constants::KEY_PRINTER_AUTO, true).toBool();
    const QString name = settings->value(constants::KEY_PRINTER_NAME, QString()).toString();
    const QString width =
        settings->value(constants::KEY_PAPER_WIDTH, QStringLiteral("80mm")).toString();
    if (name.isEmpty()) return;
    printer.select_printer(name);
    printer.set_paper_width(width);
    printer.set_code_page(settings->value(constants::KEY_CODE_PAGE, QStringLiteral("ascii")).toString());
    // The width in force (an unknown stored value leaves the printer's own);
    // the line names the code page only when one is chosen.
    const QString details = printer.code_page() == QStringLiteral("ascii")
                                ? printer.paper_width()
                                : printer.paper_width() + QStringLiteral(", ") + printer.code_page();
    qCInfo(lcMainWindow, "Configuração de impressora carregada: %s (%s)", qUtf8Printable(name),
           qUtf8Printable(details));
}
