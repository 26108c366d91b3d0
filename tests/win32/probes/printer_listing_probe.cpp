// The program's own printer listing, as the printer settings dialog gets it,
// for the wine tests: one line per printer, UTF-8,
//   name TAB port TAB thermal|-  TAB system_name
// then "total N".
#include "services/printer.h"
#include "utils/logging.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    logging::install_log_format();
    QCoreApplication app(argc, argv);
    ThermalPrinter printer;
    const auto printers = printer.get_available_printers();
    for (const PrinterRecord& p : printers) {
        const QByteArray line = (QStringList{p.name, p.port,
                                             p.is_thermal ? QStringLiteral("thermal") : QStringLiteral("-"),
                                             p.system_name}.join(QLatin1Char('\t')) +
                                 QLatin1Char('\n'))
                                    .toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    }
    std::printf("total %zu\n", printers.size());
    return 0;
}
