/*
 * Finds the wine programs, makes a prefix in a temporary folder and runs programs inside it.
 * start() has to come first, because it fills in the tool paths and the folder that environment()
 * and run() rely on. Both the runs and the final wineserver -k take their variables from
 * environment(), so they address the same prefix.
 */
#include "support/wine_prefix.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The first candidate that can be executed wins. An absolute path is checked as it stands, a bare
// name is looked up in PATH.
QString find_tool(const QStringList& candidates) {
    for (const QString& c : candidates) {
        const QString path =
            c.startsWith('/') ? (QFileInfo(c).isExecutable() ? c : QString()) : QStandardPaths::findExecutable(c);
        if (!path.isEmpty()) return path;
    }
    return {};
}

} // namespace

WinePrefix::~WinePrefix() {
    // Without a folder no wine process was started, so there is nothing to end.
    if (!_dir) return;
    QProcess kill;
    kill.setProcessEnvironment(environment());
    kill.start(_wineserver, {"-k"});
    // This body runs before the members are destroyed, so the server gets up to 20 s to end before
    // _dir removes the folder.
    kill.waitForFinished(20000);
}

bool WinePrefix::start(const QString& tag) {
    _wine = find_tool({"/usr/lib/wine/wine64", "wine64", "wine"});
    _wineserver = find_tool({"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver", "wineserver"});
    if (_wine.isEmpty() || _wineserver.isEmpty()) {
        _reason = QStringLiteral("wine is not installed (scripts/setup installs wine64)");
        return false;
    }
    const QString base = QStringLiteral(KORVANA_BINARY_DIR "/wine-run");
    QDir().mkpath(base);
    _dir = std::make_unique<QTemporaryDir>(base + "/" + tag + "-XXXXXX");
    QString out;
    const int rc = run({"wineboot", "-i"}, &out, 180000);
    // run() leaves `out` untouched on -1 and -2, so the reason then carries the code alone.
    if (rc != 0) {
        _reason = QString("wine could not create a prefix (exit %1): %2").arg(rc).arg(out);
        return false;
    }
    return true;
}

QProcessEnvironment WinePrefix::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WINEPREFIX", path());
    env.insert("WINEDEBUG", "-all");
    env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
    env.insert("WINEARCH", "win64");
    // No window of the test's own display unless one is given.
    env.remove("DISPLAY");
    // Goes in last, so a DISPLAY given through set() survives the removal above.
    env.insert(_extra);
    return env;
}

int WinePrefix::run(const QStringList& args, QString* out, int timeout_ms) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(_wine, args);
    if (!p.waitForStarted(10000)) return -1;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished(5000);
        return -2;
    }
    *out = QString::fromUtf8(p.readAll());
    return p.exitCode();
}
