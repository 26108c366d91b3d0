#include "services/printer_platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <mutex>

namespace {
// Bumped by end_running_print_programs(): a program started under an
// older value is ended.
std::atomic<int> g_program_generation{0};
// How often a running program looks whether it is to be ended.
constexpr int END_CHECK_MS = 20;
} // namespace

void end_running_print_programs() { ++g_program_generation; }

namespace {
// A program that quits ends the print programs still running, whoever
// quits it; each ends in the thread that waits for it, which never is the
// UI thread.
void end_programs_on_quit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { end_running_print_programs(); },
                             Qt::DirectConnection);
    });
}
} // namespace

std::vector<SpoolerPrinter> QtProcessPlatform::enum_printers() {
    throw PrinterPlatformError(QStringLiteral("spooler indisponível"));
}

std::optional<unsigned long> QtProcessPlatform::printer_status(const QString&) {
    return std::nullopt;
}

QString QtProcessPlatform::raw_job(const QString&, const QString&, const QByteArray&) {
    throw PrinterPlatformError(QStringLiteral("spooler indisponível"));
}

print_queue::JobState QtProcessPlatform::job_state(const QString&, const QString&) {
    return print_queue::JobState::Unknown;
}

print_queue::QueueState QtProcessPlatform::queue_state(const QString&) { return {}; }

ProcessResult QtProcessPlatform::run(const QString& program, const QStringList& arguments,
                                     const QByteArray& input, int timeout_ms,
                                     const QMap<QString, QString>& extra_env) {
    end_programs_on_quit();
    QProcess process;
    bind_child_to_this_program(process);
    if (!extra_env.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = extra_env.cbegin(); it != extra_env.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    // Taken before the start: an end asked while the program starts ends
    // it too.
    const int generation = g_program_generation.load();
    process.start(program, arguments);
    if (!process.waitForStarted(timeout_ms)) {
        const QString reason = process.errorString();
        process.kill();
        process.waitForFinished(1000);
        throw PrinterPlatformError(
            QStringLiteral("não foi possível iniciar \"%1\": %2").arg(program, reason));
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    const QDeadlineTimer deadline(timeout_ms);
    bool finished = false;
    while (!(finished = process.waitForFinished(END_CHECK_MS))) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            break;
        if (g_program_generation.load() != generation) {
            process.kill();
            process.waitForFinished(1000);
            throw PrinterPlatformError(QStringLiteral("\"%1\" encerrado ao fechar").arg(program));
        }
    }
    if (!finished) {
        const bool crashed = process.state() == QProcess::NotRunning;
        const QString reason = process.errorString();
        process.kill();
        process.waitForFinished(1000);
        if (crashed)
            throw PrinterPlatformError(QStringLiteral("\"%1\" falhou: %2").arg(program, reason));
        throw PrinterPlatformError(
            QStringLiteral("\"%1\" não terminou em %2 s").arg(program).arg(timeout_ms / 1000.0));
    }
    ProcessResult result;
    result.standard_output = process.readAllStandardOutput();
    result.standard_error = process.readAllStandardError();
    // A program killed by a signal has no exit code of its own.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}
