#pragma once

#include "services/print_queue.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QProcess;

// A failure of the operating system's printing parts: a spooler call that
// failed, a program that could not start or did not finish in time. The
// message is what gets logged.
class PrinterPlatformError : public std::runtime_error {
public:
    explicit PrinterPlatformError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// What a program run produced; a program that could not start or ran past
// its time-out throws PrinterPlatformError instead.
struct ProcessResult {
    int exit_code = -1;
    QByteArray standard_output;
    QByteArray standard_error;
};

// One printer as the Windows spooler enumerates it.
struct SpoolerPrinter {
    QString name;
    QString port;
};

// Everything the printer service needs from the operating system. The real
// implementation depends on the OS the program is built for; tests put a
// stand-in in its place to run the Windows branches on any system.
class PrinterPlatform {
public:
    virtual ~PrinterPlatform() = default;

    // Whether the Windows spooler interface can be used at all.
    virtual bool has_spooler() const = 0;
    // Local printers and connections, in the spooler's order. Throws.
    virtual std::vector<SpoolerPrinter> enum_printers() = 0;
    // The printer's status word, or nothing when it cannot be read.
    virtual std::optional<unsigned long> printer_status(const QString& name) = 0;
    // One RAW document named `document` holding `bytes`; the spooler's id of
    // the job (empty when it gave none). Throws.
    virtual QString raw_job(const QString& printer, const QString& document, const QByteArray& bytes) = 0;
    // What the spooler says of a job raw_job handed over, and of a printer's
    // queue. Unknown, or not known, when it cannot be asked.
    virtual print_queue::JobState job_state(const QString& printer, const QString& job) = 0;
    virtual print_queue::QueueState queue_state(const QString& printer) = 0;

    // Runs `program` directly (no shell) with `arguments`, writes `input` to
    // its standard input and captures both outputs. `extra_env` is added to
    // the inherited environment. Throws when the program cannot start or
    // does not end within `timeout_ms` (it is killed then).
    virtual ProcessResult run(const QString& program, const QStringList& arguments,
                              const QByteArray& input, int timeout_ms,
                              const QMap<QString, QString>& extra_env = {}) = 0;
};

// Program running through QProcess; the spooler parts are absent. The base
// of the real platforms.
class QtProcessPlatform : public PrinterPlatform {
public:
    bool has_spooler() const override { return false; }
    std::vector<SpoolerPrinter> enum_printers() override;
    std::optional<unsigned long> printer_status(const QString& name) override;
    QString raw_job(const QString& printer, const QString& document, const QByteArray& bytes) override;
    print_queue::JobState job_state(const QString& printer, const QString& job) override;
    print_queue::QueueState queue_state(const QString& printer) override;
    ProcessResult run(const QString& program, const QStringList& arguments, const QByteArray& input,
                      int timeout_ms, const QMap<QString, QString>& extra_env = {}) override;
};

// The platform of the OS this program was built for.
std::shared_ptr<PrinterPlatform> make_system_printer_platform();
// Sets up a print program before it starts so that it ends with this
// program however this one ends, where the system can say so (Linux); one
// file per platform.
void bind_child_to_this_program(QProcess& process);
// Ends the programs that print jobs are running now (from any thread): a
// window that closes does not wait for them, and leaves no child behind.
// Programs started later run as usual.
void end_running_print_programs();
// True when built for Windows.
bool system_is_windows();
