#include "utils/sound_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

namespace sound_player {

bool start_detached(const std::string& program, const std::filesystem::path& file) {
    // startDetached reports a failed exec (program missing) as false and
    // leaves the child to run on its own; no shell is involved.
    return QProcess::startDetached(QString::fromStdString(program),
                                   QStringList{QFile::decodeName(file.c_str())});
}

void start_with_fallback(const std::string& program, const std::string& fallback,
                         const std::filesystem::path& file, std::chrono::milliseconds window) {
    // Watching the first player needs an event loop on this thread; without
    // one, only a player that cannot start at all hands over.
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        if (!start_detached(program, file)) start_detached(fallback, file);
        return;
    }

    // Not parented: a player still running when the program quits is left to
    // finish the chime instead of being killed and waited for.
    auto* process = new QProcess();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    auto* started = new QElapsedTimer();
    started->start();
    const auto hand_over = [fallback, file] { start_detached(fallback, file); };
    const auto done = [process, started] {
        delete started;
        process->deleteLater();
    };

    QObject::connect(process, &QProcess::errorOccurred, process,
                     [hand_over, done](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;  // finished() follows
                         hand_over();
                         done();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [started, window, hand_over, done](int code, QProcess::ExitStatus status) {
                         // A player that fails at once (no sound server) hands
                         // over; one that ends badly after playing a while does not.
                         if ((status != QProcess::NormalExit || code != 0) &&
                             started->elapsed() < window.count())
                             hand_over();
                         done();
                     });
    process->start(QString::fromStdString(program), QStringList{QFile::decodeName(file.c_str())});
}

} // namespace sound_player
