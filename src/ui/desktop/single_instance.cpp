/*
 * Decides whether this process is the first for its user and data folder, and connects a later one
 * to it. claim() comes first: it takes the lock file and starts listening; when it returns false,
 * hand_over() knocks under the same key and handed_over() brings the outcome. The lock alone
 * decides who is first, and the channel only carries the request.
 */
#include "ui/desktop/single_instance.h"

#include "ui/desktop/instance_channel.h"
#include "utils/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>

#ifdef Q_OS_WIN
#include "ui/desktop/win32_desktop.h"
#endif

SingleInstance::SingleInstance(const QString& data_folder, QObject* parent)
    : QObject(parent), _folder(data_folder),
      _key(key_for(qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME")), data_folder)),
      _channel(new InstanceChannel(this)) {
    connect(_channel, &InstanceChannel::knocked, this, [this] {
        qCInfo(lcMain, "Outra execução pediu esta janela");
        emit show_requested();
    });
    connect(_channel, &InstanceChannel::answered, this, &SingleInstance::handed_over);
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::key_for(const QString& user, const QString& data_folder) {
    // The path is made absolute and cleaned, so "data" and "./data/" give one key; the newline
    // keeps user and folder apart.
    const QByteArray seed =
        (user + QLatin1Char('\n') + QDir::cleanPath(QDir(data_folder).absolutePath())).toUtf8();
    return QStringLiteral("korvana-ruvara-") +
           QString::fromLatin1(
               QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(20));
}

bool SingleInstance::claim() {
    // The lock file can only be created in a folder that exists.
    QDir().mkpath(_folder);
    _lock =
        std::make_unique<QLockFile>(QDir(_folder).filePath(QStringLiteral("korvana-ruvara.lock")));
    // Only a lock whose process is gone is stale, however old it is.
    _lock->setStaleLockTime(0);
    // Zero means no waiting: a held lock answers at once.
    if (!_lock->tryLock(0)) {
        qCInfo(lcMain, "Outra execução já está aberta (%s)", qUtf8Printable(_key));
        return false;
    }
#ifdef Q_OS_WIN
    // What the installer and the uninstaller see.
    win32_desktop::hold_mutex(win32_desktop::RUNNING_MUTEX);
    win32_desktop::hold_mutex(L"Local\\" + _key.toStdWString());
#endif
    // Only after the lock is held, since listening may clear away an existing socket of this name.
    // A failure here still leaves this process the first.
    if (!_channel->listen(_key))
        qCWarning(lcMain, "Não foi possível aguardar outras execuções em %s", qUtf8Printable(_key));
    return true;
}

void SingleInstance::hand_over() {
    _channel->knock(_key, PATIENCE_MS);
}
