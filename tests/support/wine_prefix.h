#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A wine prefix of a test's own under the build folder, made with wineboot
// and ended with wineserver -k: the tests that run our Win32 code under wine
// start from it.
class WinePrefix {
public:
    ~WinePrefix();

    // Finds wine and makes the prefix; false with reason() when it cannot.
    bool start(const QString& tag);
    const QString& reason() const { return _reason; }
    const QString& wine() const { return _wine; }
    QString path() const { return _dir ? _dir->path() : QString(); }
    QString file_path(const QString& name) const { return _dir ? _dir->filePath(name) : QString(); }

    // Variables the runs get on top of the prefix's own (DISPLAY, CUPS_SERVER).
    void set(const QString& name, const QString& value) { _extra.insert(name, value); }
    QProcessEnvironment environment() const;

    // `wine args...`; its exit code (-1 when it did not start, -2 when it ran
    // past the time-out and was killed) with stdout and stderr in `out`.
    int run(const QStringList& args, QString* out, int timeout_ms = 120000) const;

private:
    QString _wine, _wineserver, _reason;
    std::unique_ptr<QTemporaryDir> _dir;
    QProcessEnvironment _extra;
};
