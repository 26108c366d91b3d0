#include "services/printer_platform.h"
#include "services/win32_spooler.h"
#include "utils/logging.h"

namespace {

QString from_wide(const std::wstring& text) {
    return QString::fromWCharArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

std::wstring to_wide(const QString& text) { return text.toStdWString(); }

// The spooler through win32_spooler; programs through QProcess.
class WindowsPrinterPlatform : public QtProcessPlatform {
public:
    bool has_spooler() const override { return true; }

    std::vector<SpoolerPrinter> enum_printers() override {
        try {
            std::vector<SpoolerPrinter> out;
            for (const auto& p : win32_spooler::enum_printers())
                out.push_back({from_wide(p.name), from_wide(p.port)});
            return out;
        } catch (const win32_spooler::SpoolerError& e) {
            throw PrinterPlatformError(QString::fromUtf8(e.what()));
        }
    }

    std::optional<unsigned long> printer_status(const QString& name) override {
        return win32_spooler::printer_status(to_wide(name));
    }

    void raw_job(const QString& printer, const QString& document, const QByteArray& bytes) override {
        try {
            const std::optional<std::string> note = win32_spooler::print_raw(
                to_wide(printer), to_wide(document),
                std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
            // The spooler holds the job: it prints, whatever the closing said.
            if (note)
                qCWarning(lcPrinter).noquote()
                    << QStringLiteral("Aviso impressao Windows: %1").arg(QString::fromUtf8(note->c_str()));
        } catch (const win32_spooler::SpoolerError& e) {
            throw PrinterPlatformError(QString::fromUtf8(e.what()));
        }
    }
};

} // namespace

std::shared_ptr<PrinterPlatform> make_system_printer_platform() {
    return std::make_shared<WindowsPrinterPlatform>();
}

bool system_is_windows() { return true; }
