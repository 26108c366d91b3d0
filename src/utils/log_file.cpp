/*
 * Appends text lines to a size-limited log file and shifts full files along a numbered chain.
 * append() does the work under the mutex: it opens the file on first use, rotates when the next
 * line would not fit, then writes and flushes. The helpers _open() and _rotate() take no lock
 * themselves and rely on append() holding it.
 */
#include "utils/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

// A keep below 1 becomes 1, so the index _keep - 1 used in rotation is never negative.
RotatingLogFile::RotatingLogFile(QString folder, qint64 max_bytes, int keep)
    : _folder(std::move(folder)), _max_bytes(max_bytes), _keep(std::max(1, keep)) {}

QString RotatingLogFile::path() const { return QDir(_folder).filePath(FILE_NAME); }

QString RotatingLogFile::_numbered(int n) const {
    return n == 0 ? path() : path() + QLatin1Char('.') + QString::number(n);
}

QStringList RotatingLogFile::files() const {
    QStringList out;
    for (int n = 0; n < _keep; ++n)
        if (QFileInfo::exists(_numbered(n)))
            out << _numbered(n);
    return out;
}

bool RotatingLogFile::_open() {
    if (_file.isOpen())
        return true;
    if (!QDir().mkpath(_folder))
        return false;
    _file.setFileName(path());
    // Appended line by line: a whole-file rewrite per message (QSaveFile)
    // would copy up to a megabyte for every line.
    return _file.open(QIODevice::WriteOnly | QIODevice::Append);
}

// With _keep 3: NAME.2 is deleted, NAME.1 becomes NAME.2, NAME becomes NAME.1. Going from the
// oldest down frees each target name first. With _keep 1 the current file is simply deleted.
void RotatingLogFile::_rotate() {
    // Closing also makes the next _open() create a new file instead of returning early.
    _file.close();
    QFile::remove(_numbered(_keep - 1));
    for (int n = _keep - 2; n >= 0; --n) {
        if (QFileInfo::exists(_numbered(n)))
            QFile::rename(_numbered(n), _numbered(n + 1)); // Windows refuses to rename over a file
    }
    // Matters only if the last rename failed: the full file is dropped so that the next one starts
    // empty.
    QFile::remove(path());
}

bool RotatingLogFile::append(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    QMutexLocker lock(&_mutex);
    if (!_open())
        return false;
    // A line longer than the limit still gets a file of its own.
    if (_file.size() > 0 && _file.size() + bytes.size() > _max_bytes) {
        // With a limit of 100 and 90 bytes in the file, 10 more (line feed included) still fit; 11
        // rotate.
        _rotate();
        if (!_open())
            return false;
    }
    const bool ok = _file.write(bytes) == bytes.size();
    _file.flush();
    return ok;
}

namespace log_file {

QString default_folder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("logs"));
}

QString format_line(QtMsgType type, const QString& text, const QDateTime& when) {
    const char* level = "info";
    switch (type) {
    case QtDebugMsg: level = "depuracao"; break;
    case QtInfoMsg: level = "info"; break;
    case QtWarningMsg: level = "aviso"; break;
    case QtCriticalMsg: level = "erro"; break;
    case QtFatalMsg: level = "fatal"; break;
    }
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral(" [") +
           QLatin1String(level) + QStringLiteral("] ") + text;
}

} // namespace log_file
