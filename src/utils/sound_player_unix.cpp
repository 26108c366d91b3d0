#include "utils/sound_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <utility>

namespace sound_player {

namespace {

// The watched players of the running application. They go with it: one that
// has ended is freed, one still playing is left to finish the chime instead
// of being killed and waited for.
QObject* g_players = nullptr;

void release_players() {
    QObject* players = std::exchange(g_players, nullptr);
    if (!players) return;
    for (QProcess* process : players->findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Nothing more is started at exit; an end not yet seen is read
        // without waiting.
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(0))
            process->setParent(nullptr);
    }
    delete players;
}

QObject* players_of(QCoreApplication* app) {
    if (!g_players) {
        g_players = new QObject(app);
        qAddPostRoutine(release_players);
    }
    return g_players;
}

} // namespace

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

    auto* process = new QProcess(players_of(app));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer started;
    started.start();
    const auto hand_over = [fallback, file] { start_detached(fallback, file); };
    const auto done = [process] { process->deleteLater(); };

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
                             started.elapsed() < window.count())
                             hand_over();
                         done();
                     });
    process->start(QString::fromStdString(program), QStringList{QFile::decodeName(file.c_str())});
}

} // namespace sound_player
