/*
 * Produces the text and location of the two kinds of autostart file, and checks, writes and
 * removes such files at any given path. A caller takes a path and a text from the matching pair of
 * functions and hands them to write; present later reads the state back from the disk, as nothing
 * is kept in memory. write and remove return false on failure and fill `error` if it is not null;
 * on success they leave it untouched.
 */
#include "ui/desktop/autostart_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace autostart_files {

namespace {

// The Exec key's quoting: the path in double quotes, with ", `, $ and the
// backslash escaped, and % doubled (a field code otherwise).
QString exec_argument(const QString& program) {
    // For example, /opt/a$b/50% comes out as "/opt/a\$b/50%%", with the double quotes included.
    QString quoted;
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString desktop_entry(const QString& program) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Korvana Ruvara\n"
                          "Comment=Painel de pedidos Korvana com impressão térmica\n"
                          "Exec=%1\n"
                          "Icon=korvana-ruvara\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec_argument(program));
}

QString xdg_path() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/") + XDG_FILE);
}

// The path is escaped because it lands inside XML: /Apps/A&B becomes /Apps/A&amp;B, where a bare &
// would make the list unreadable. Both values go in through one arg() call, so a %1 within the
// path stays as it is.
QString launch_agent(const QString& program) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n"
                          "<dict>\n"
                          "\t<key>Label</key>\n"
                          "\t<string>%1</string>\n"
                          "\t<key>ProgramArguments</key>\n"
                          "\t<array>\n"
                          "\t\t<string>%2</string>\n"
                          "\t</array>\n"
                          "\t<key>RunAtLoad</key>\n"
                          "\t<true/>\n"
                          "</dict>\n"
                          "</plist>\n")
        .arg(AGENT_LABEL, program.toHtmlEscaped());
}

// The file name and the Label inside the list come from the same constant, so they stay equal when
// it changes.
QString launch_agent_path() {
    return QDir::home().filePath(QStringLiteral("Library/LaunchAgents/") + AGENT_LABEL +
                                 QStringLiteral(".plist"));
}

bool present(const QString& path) {
    // A file that cannot be opened for reading counts as absent.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 64 KiB, far more than the entries built here take, so an unexpectedly large
    // file is not loaded whole.
    const QString text = QString::fromUtf8(file.read(64 * 1024));
    // The newline in the pattern ties it to the start of a line, so the same words further along a
    // line do not switch the entry off. desktop_entry writes no such line, so a fresh entry counts
    // as on.
    return !text.contains(QStringLiteral("\nHidden=true"));
}

bool write(const QString& path, const QString& text, QString* error) {
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("não foi possível criar a pasta %1")
                         .arg(QFileInfo(path).absolutePath());
        return false;
    }
    // The flush is checked before the commit, which can report success for
    // bytes a full disk never took and put the cut copy in place.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    // The checks run in this order and stop at the first failure; a write that took fewer bytes
    // than given counts as one.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        // Drops the temporary file, so an entry already at `path` keeps its old content.
        file.cancelWriting();
        return false;
    }
    // Until this point the new text lives in a temporary file; the commit puts it in place of the
    // old entry.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool remove(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace autostart_files
