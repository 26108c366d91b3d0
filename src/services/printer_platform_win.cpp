/*
 * Answers the printer service's spooler questions through win32_spooler, while programs keep
 * running through the inherited QProcess code. Text is turned into wide strings on the way in, and
 * names and error messages into QString on the way out. Failures take two routes: listing printers
 * and handing over a job turn a SpoolerError into PrinterPlatformError, whereas asking after a job
 * answers Unknown. The id that raw_job returns as decimal text is the one job_state parses back,
 * so both must keep the same format.
 */
#include "services/printer_platform.h"
#include "services/win32_spooler.h"
#include "utils/logging.h"

namespace {

// The length is passed along, so the conversion does not depend on finding a terminating null.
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

    QString raw_job(const QString& printer, const QString& document, const QByteArray& bytes) override {
        try {
            // The bytes are copied with an explicit length because raw printer data may hold zero
            // bytes, at which a plain C string would end.
            const win32_spooler::RawJob job = win32_spooler::print_raw(
                to_wide(printer), to_wide(document),
                std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
            // The spooler holds the job: it prints, whatever the closing said.
            if (job.note)
                qCWarning(lcPrinter).noquote()
                    << QStringLiteral("Aviso impressao Windows: %1").arg(QString::fromUtf8(job.note->c_str()));
            // An id of 0 means the spooler gave none and becomes an empty text; job_state cannot
            // parse that and answers Unknown for such a job.
            return job.job_id ? QString::number(job.job_id) : QString();
        } catch (const win32_spooler::SpoolerError& e) {
            throw PrinterPlatformError(QString::fromUtf8(e.what()));
        }
    }

    print_queue::JobState job_state(const QString& printer, const QString& job) override {
        bool ok = false;
        const unsigned long id = job.toULong(&ok);
        if (!ok)
            return print_queue::JobState::Unknown;
        try {
            // A failed query must stay apart from both answers: it ends in the catch as Unknown,
            // so a job is not taken for finished or unfinished on the strength of an error.
            return win32_spooler::job_finished(to_wide(printer), id) ? print_queue::JobState::Finished
                                                                      : print_queue::JobState::Unfinished;
        } catch (const win32_spooler::SpoolerError& e) {
            qCWarning(lcPrinter).noquote() << QStringLiteral("Estado do trabalho %1 em %2 ilegível: %3")
                                                  .arg(job, printer, QString::fromUtf8(e.what()));
            return print_queue::JobState::Unknown;
        }
    }

    print_queue::QueueState queue_state(const QString& printer) override {
        using print_queue::Reason;
        using win32_spooler::StopReason;
        const auto state = win32_spooler::printer_state(to_wide(printer));
        if (!state)
            return {};
        print_queue::QueueState out;
        out.known = true;
        // None returns early, before `stopped` is set; the other cases break out to the line that
        // sets it. There is no default, so a StopReason added without a case here would report a
        // stopped queue with no reason filled in.
        switch (win32_spooler::stop_reason(*state)) {
        case StopReason::None:
            return out;
        case StopReason::PaperOut:
            out.reason = Reason::PaperOut;
            break;
        case StopReason::DoorOpen:
            out.reason = Reason::CoverOpen;
            break;
        case StopReason::Offline:
            out.reason = Reason::Offline;
            break;
        case StopReason::Paused:
            out.reason = Reason::Paused;
            break;
        case StopReason::UserIntervention:
            // UserIntervention and Error both map to Reason::Other, so only the text tells them
            // apart.
            out.reason = Reason::Other;
            out.text = QStringLiteral("requer intervenção");
            break;
        case StopReason::Error:
            out.reason = Reason::Other;
            out.text = QStringLiteral("em erro");
            break;
        }
        out.stopped = true;
        return out;
    }
};

} // namespace

std::shared_ptr<PrinterPlatform> make_system_printer_platform() {
    return std::make_shared<WindowsPrinterPlatform>();
}

bool system_is_windows() { return true; }

// Jobs go through the spooler in this process; the "print" fallback is left
// to end by itself (the program's own exit ends it).
void bind_child_to_this_program(QProcess&) {}
