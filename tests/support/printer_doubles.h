#pragma once

// What the printer tests share: a log capture, an environment guard, the
// stand-in platform that records what the printer asks of the system, and
// a sample order with its store.

#include "api/json.h"
#include "services/printer.h"
#include "services/printer_platform.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace printer_doubles {

// ---- log capture ----------------------------------------------------------

inline QStringList g_log;

// Keeps messages of every severity and forwards none.
inline void collect_log(QtMsgType, const QMessageLogContext&, const QString& message) { g_log << message; }

// Captures must not be nested, since each one empties the shared list. On leaving, the filter
// rules are cleared, not put back, so rules a test set earlier with setFilterRules() are lost.
struct LogCapture {
    LogCapture() {
        g_log.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("korvana.services.printer.info=true"));
        previous = qInstallMessageHandler(collect_log);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    bool has(const QString& line) const { return g_log.contains(line); }
    // For lines whose tail varies; has() needs the whole line to match.
    bool has_prefix(const QString& prefix) const {
        for (const QString& line : g_log)
            if (line.startsWith(prefix))
                return true;
        return false;
    }
    QString all() const { return g_log.join(QLatin1Char('\n')); }
    QtMessageHandler previous;
};

// ---- environment ------------------------------------------------------------

// Sets (or with a null value, removes) a variable for one scope.
class EnvGuard {
public:
    // Null and empty differ: QByteArray() removes the variable, QByteArray("") sets it to an empty
    // value.
    EnvGuard(const char* name, const QByteArray& value) : _name(name) {
        // Presence is kept apart from the value, so a variable that was set but empty comes back
        // empty instead of being removed.
        _had = qEnvironmentVariableIsSet(name);
        _old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard() {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* _name;
    bool _had = false;
    QByteArray _old;
};

// Day, month, hour, minute and second are all single digits, so the printed "05/03/2026 09:07:02"
// also proves the zero padding.
inline QDateTime fixed_clock() { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2)); }

// A file that cannot be opened reads the same as an empty one.
inline QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- stand-in platform ----------------------------------------------------------

struct RunCall {
    QString program;
    QStringList arguments;
    QByteArray input;
    int timeout_ms = 0;
    QMap<QString, QString> env;
};

// spooler_calls goes up in every override except has_spooler() and run(), so 0 after a print shows
// that the spooler was not asked for anything.
class FakePlatform : public PrinterPlatform {
public:
    bool spooler = true;
    std::function<std::vector<SpoolerPrinter>()> enum_handler = [] { return std::vector<SpoolerPrinter>{}; };
    QMap<QString, unsigned long> statuses; // missing: probe fails
    QString raw_failure;                   // non-empty: raw_job throws this
    // The spooler's view of the jobs it took (ids "1", "2", ...) and of the
    // queues; a job or queue it does not know reads Unknown / not known.
    QMap<QString, print_queue::JobState> job_states;
    QMap<QString, print_queue::QueueState> queue_states;
    QStringList job_queries; // "printer job", in the order asked
    std::function<ProcessResult(const RunCall&)> run_handler = [](const RunCall&) { return ProcessResult{0, {}, {}}; };

    std::vector<std::pair<QString, QByteArray>> raw_jobs;
    QStringList raw_documents;
    std::vector<RunCall> runs;
    int spooler_calls = 0;

    bool has_spooler() const override { return spooler; }
    std::vector<SpoolerPrinter> enum_printers() override {
        ++spooler_calls;
        return enum_handler();
    }
    std::optional<unsigned long> printer_status(const QString& name) override {
        ++spooler_calls;
        // Without this check a missing printer would read as status 0, a valid answer, instead of
        // a failed probe.
        if (!statuses.contains(name))
            return std::nullopt;
        return statuses.value(name);
    }
    QString raw_job(const QString& printer, const QString& document, const QByteArray& bytes) override {
        ++spooler_calls;
        // Thrown after the call is counted but before the job is recorded, so a failed job leaves
        // raw_jobs and the numbering as they were.
        if (!raw_failure.isEmpty())
            throw PrinterPlatformError(raw_failure);
        raw_jobs.emplace_back(printer, bytes);
        raw_documents << document;
        // The id is the job's place in raw_jobs, counted from 1. As it is known beforehand, a test
        // can fill job_states["1"] before it prints.
        return QString::number(raw_jobs.size());
    }
    // The state is looked up by job id alone; the printer shows only in job_queries, as in
    // "cozinha 1".
    print_queue::JobState job_state(const QString& printer, const QString& job) override {
        ++spooler_calls;
        job_queries << printer + QLatin1Char(' ') + job;
        return job_states.value(job, print_queue::JobState::Unknown);
    }
    print_queue::QueueState queue_state(const QString& printer) override {
        ++spooler_calls;
        return queue_states.value(printer);
    }
    ProcessResult run(const QString& program, const QStringList& arguments, const QByteArray& input,
                      int timeout_ms, const QMap<QString, QString>& extra_env) override {
        RunCall call{program, arguments, input, timeout_ms, extra_env};
        // Recorded before the handler runs, so the handler finds its own call last in `runs`. It
        // is given the local copy, which stays valid even if `runs` grows meanwhile.
        runs.push_back(call);
        return run_handler(call);
    }
};

inline ProcessResult answer(int code, const QByteArray& out) { return ProcessResult{code, out, {}}; }

// A listing program's answer that must give an empty list, and whether the
// failure is logged.
struct ListingFailure {
    const char* what;
    std::function<ProcessResult(const RunCall&)> handler;
    bool logged;
};

// The platform must stay declared before the printer, whose initializer uses it. Both share it, so
// a test can still change the answers after the printer is built.
struct WindowsPrinter {
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    ThermalPrinter printer{platform, true, fixed_clock};
};

// The page at 32 columns for a queue named "cozinha", at the time of fixed_clock(). Centred lines
// are padded on both sides: "Largura: 58mm" has 13 characters, so 9 spaces go before it and 10
// after. The three empty strings at the end give three line feeds after the last rule.
inline const QString kTestPage58 = QStringList{
    "",
    "================================",
    "       TESTE DE IMPRESSAO       ",
    "Impressora: cozinha",
    "         Largura: 58mm          ",
    "         Caracteres: 32         ",
    "================================",
    "",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345",
    "abcdefghijklmnopqrstuvwxyz012345",
    "",
    "aeiou ca aaoo uu AAEEIIOOOUU CC ",
    "",
    "!@#$%&*()_+-=[]{}|;:',.<>?/",
    "",
    "================================",
    "  Korvana - Reruzu ru Rizerar   ",
    "      05/03/2026 09:07:02       ",
    "================================",
    "",
    "",
    "",
}.join('\n');

// total_price is that of the whole line: two pastries for 15.0 together, which is also the
// subtotal and the total.
inline Json sample_order() {
    return Json::parse(R"({
        "id": 42, "status": "accepted", "created_at": "2026-03-05 09:00:00",
        "delivery_method": "pickup", "customer_name": "Joana",
        "items": [{"quantity": 2, "product_name": "Pastel", "total_price": 15.0}],
        "subtotal": 15.0, "total": 15.0, "payment_method": "pix", "payment_status": "paid"
    })");
}

inline Json sample_store() { return Json::parse(R"({"name": "Pastelaria Central"})"); }

} // namespace printer_doubles
