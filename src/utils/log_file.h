#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>

// A log file of bounded size: when the next line would take the current file
// past `max_bytes`, the file becomes NAME.1 (NAME.1 becomes NAME.2, and so on)
// and a new one is started; no more than `keep` files are kept, the oldest is
// dropped. Safe to call from any thread.
class RotatingLogFile {
public:
    static constexpr qint64 DEFAULT_MAX_BYTES = 1024 * 1024;
    static constexpr int DEFAULT_KEEP = 5;
    static inline const QString FILE_NAME = QStringLiteral("korvana-ruvara.log");

    explicit RotatingLogFile(QString folder, qint64 max_bytes = DEFAULT_MAX_BYTES,
                             int keep = DEFAULT_KEEP);
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends the line and a line feed, flushed at once so that a crash keeps
    // what came before it. False when the file cannot be written.
    bool append(const QString& line);

    // The file being written, and every kept file, newest first.
    QString path() const;
    QStringList files() const;

private:
    QString _numbered(int n) const;
    bool _open();
    void _rotate();

    QString _folder;
    qint64 _max_bytes;
    int _keep;
    mutable QMutex _mutex;
    QFile _file;
};

namespace log_file {

// Where the program keeps its logs: the per-user application data folder
// (QStandardPaths::AppLocalDataLocation) and "logs" inside it.
QString default_folder();

// The file's form of one message: local time, level, and the text exactly as
// the console shows it.
QString format_line(QtMsgType type, const QString& text, const QDateTime& when);

} // namespace log_file
