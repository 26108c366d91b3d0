/*
 * Runs a private cupsd as a child process and drives it with the CUPS command line tools. start()
 * builds the folder tree, fills in the configuration templates, launches the scheduler and polls
 * until lpstat reports it running. The queue methods then go through run_tool(), which points each
 * tool at the private socket. Printed bytes come back through files under out/, whose names
 * capture_path() derives from the queue name, so adding a queue, counting its jobs and reading its
 * bytes all depend on that one mapping.
 */
#include "support/cups_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <csignal>
#include <unistd.h>

#ifndef KORVANA_TEST_DATA_DIR
#error "cups_fixture.cpp needs KORVANA_TEST_DATA_DIR (defined by korvana_test)"
#endif
#ifndef KORVANA_BINARY_DIR
#error "cups_fixture.cpp needs KORVANA_BINARY_DIR (defined by korvana_test)"
#endif

namespace {

// cleanPath() folds the "..": a data folder /x/data gives /x/cups.
QString templates_dir() {
    return QDir::cleanPath(QStringLiteral(KORVANA_TEST_DATA_DIR "/../cups"));
}

bool read_template(const QString& name, QString* out) {
    QFile f(templates_dir() + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = QString::fromUtf8(f.readAll());
    return true;
}

// A short write counts as failure. The permissions are set last, so a file left by an earlier run
// in the same folder gets them too, not just a new one.
bool write_file(const QString& path, const QByteArray& data, QFile::Permissions perms) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (f.write(data) != data.size())
        return false;
    f.close();
    return QFile::setPermissions(path, perms);
}

// Unix socket paths are limited to about 108 bytes.
constexpr int kMaxSocketPath = 100;

} // namespace

CupsFixture::CupsFixture(QString root) : _root(std::move(root)) {}

CupsFixture::~CupsFixture() { stop(); }

// Returns false so that a caller can record the message and fail in one statement. A later success
// does not clear the message.
bool CupsFixture::fail(const QString& message) {
    _error = message;
    return false;
}

// The running() check must come first: processId() is 0 without a process, and kill() with pid 0
// would signal the whole process group of the test.
bool CupsFixture::pause() {
    return running() && ::kill(static_cast<pid_t>(_cupsd->processId()), SIGSTOP) == 0;
}

bool CupsFixture::resume() {
    return running() && ::kill(static_cast<pid_t>(_cupsd->processId()), SIGCONT) == 0;
}

// False before start() and after stop(). A scheduler stopped by pause() still counts as running,
// since its process has not ended.
bool CupsFixture::running() const {
    return _cupsd && _cupsd->state() == QProcess::Running;
}

bool CupsFixture::start() {
    if (running())
        return true;
    // Only the first start without a root picks a folder. After stop() the root is still set, so a
    // restart reuses the same folder with its spool and captures. _tmp deletes the folder when the
    // fixture is destroyed, after the destructor body has stopped cupsd.
    if (_root.isEmpty()) {
        const QString base = QStringLiteral(KORVANA_BINARY_DIR "/cups-run");
        QDir().mkpath(base);
        _tmp = std::make_unique<QTemporaryDir>(base + QStringLiteral("/c-XXXXXX"));
        if (!_tmp->isValid())
            return fail(QStringLiteral("cannot create a folder under ") + base);
        _root = _tmp->path();
    }
    _root = QFileInfo(_root).absoluteFilePath();
    _socket = _root + QStringLiteral("/cups.sock");
    // Measured in encoded bytes, not characters, because the system limit is in bytes: in UTF-8 an
    // "é" in the path counts as two.
    if (_socket.toLocal8Bit().size() > kMaxSocketPath)
        return fail(QStringLiteral("socket path too long for a unix socket: ") + _socket);

    QDir dir(_root);
    for (const char* sub : {"conf", "bin/backend", "spool", "cache", "state", "tmp", "log", "out"}) {
        if (!dir.mkpath(QString::fromLatin1(sub)))
            return fail(QStringLiteral("cannot create ") + _root + QLatin1Char('/') + QLatin1String(sub));
    }
    // cupsd runs every child through daemon/cups-exec; filters are linked
    // only so that the scheduler's type table loads without complaints.
    for (const char* sub : {"daemon", "filter", "monitor", "notifier"}) {
        const QString link = _root + QStringLiteral("/bin/") + QLatin1String(sub);
        // QFile::link() does not replace an existing name, so a link from an earlier start in this
        // folder has to go first.
        QFile::remove(link);
        QFile::link(QStringLiteral("/usr/lib/cups/") + QLatin1String(sub), link);
    }

    QString cupsd_conf, files_conf, backend;
    if (!read_template(QStringLiteral("cupsd.conf.in"), &cupsd_conf) ||
        !read_template(QStringLiteral("cups-files.conf.in"), &files_conf) ||
        !read_template(QStringLiteral("capture"), &backend))
        return fail(QStringLiteral("templates missing in ") + templates_dir());

    // As root, cupsd drops filters and backends to User/Group; a backend
    // owned by root with mode 0700 still runs as root, so it can write the
    // capture files. As another user cupsd runs everything as that user.
    const QString user_lines =
        geteuid() == 0 ? QStringLiteral("User lp\nGroup lp\nSystemGroup root") : QString();
    cupsd_conf.replace(QStringLiteral("@SOCKET@"), _socket);
    files_conf.replace(QStringLiteral("@ROOT@"), _root);
    files_conf.replace(QStringLiteral("@USER_LINES@"), user_lines);

    const auto rw = QFile::ReadOwner | QFile::WriteOwner;
    if (!write_file(_root + QStringLiteral("/conf/cupsd.conf"), cupsd_conf.toUtf8(), rw | QFile::ReadGroup | QFile::ReadOther) ||
        !write_file(_root + QStringLiteral("/conf/cups-files.conf"), files_conf.toUtf8(), rw | QFile::ReadGroup | QFile::ReadOther) ||
        !write_file(_root + QStringLiteral("/bin/backend/capture"), backend.toUtf8(),
                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return fail(QStringLiteral("cannot write the scheduler configuration under ") + _root);

    // A socket file left from an earlier run would satisfy the exists() check below before the new
    // cupsd has made its own.
    QFile::remove(_socket);
    _cupsd = std::make_unique<QProcess>();
    _cupsd->setProgram(QStringLiteral("cupsd"));
    _cupsd->setArguments({QStringLiteral("-f"), QStringLiteral("-c"), _root + QStringLiteral("/conf/cupsd.conf"),
                          QStringLiteral("-s"), _root + QStringLiteral("/conf/cups-files.conf")});
    // Both streams share one log: standard output truncates it, and standard error is opened for
    // appending so that it does not truncate it again.
    _cupsd->setStandardOutputFile(_root + QStringLiteral("/log/cupsd.out"));
    _cupsd->setStandardErrorFile(_root + QStringLiteral("/log/cupsd.out"), QIODevice::Append);
    _cupsd->start();
    if (!_cupsd->waitForStarted(5000))
        return fail(QStringLiteral("cupsd did not start: ") + _cupsd->errorString());

    // Whether the variable was set is kept apart from its value, because an unset and an empty
    // variable both read as empty. stop() needs the difference to choose between restoring and
    // unsetting it.
    _had_server = qEnvironmentVariableIsSet("CUPS_SERVER");
    _old_server = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", _socket.toLocal8Bit());

    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (!running()) {
            QFile log(_root + QStringLiteral("/log/cupsd.out"));
            log.open(QIODevice::ReadOnly);
            const QString text = QString::fromUtf8(log.readAll());
            stop();
            return fail(QStringLiteral("cupsd ended at start: ") + text);
        }
        // The socket file alone does not prove that the scheduler answers, so lpstat has to reach
        // it as well. The text match relies on run_tool() forcing LC_ALL=C.
        if (QFileInfo::exists(_socket)) {
            QString out;
            if (run_tool(QStringLiteral("lpstat"), {QStringLiteral("-r")}, &out) == 0 &&
                out.contains(QStringLiteral("is running")))
                return true;
        }
        QThread::msleep(50);
    }
    stop();
    return fail(QStringLiteral("cupsd did not answer within 10 s"));
}

// Does nothing without a cupsd object, so the destructor may call it again after a test did, and
// the environment is restored only once per start.
void CupsFixture::stop() {
    if (_cupsd) {
        if (_cupsd->state() != QProcess::NotRunning) {
            // A process held by SIGSTOP does not act on SIGTERM until it is continued, so a paused
            // scheduler would otherwise sit out the 5 s and be killed.
            resume();
            _cupsd->terminate();
            if (!_cupsd->waitForFinished(5000)) {
                _cupsd->kill();
                _cupsd->waitForFinished(2000);
            }
        }
        _cupsd.reset();
        if (_had_server)
            qputenv("CUPS_SERVER", _old_server);
        else
            qunsetenv("CUPS_SERVER");
    }
}

// Blocks until the tool ends. Returns -1 when the tool does not start within 5 s, runs longer than
// 15 s or crashes; in the first two cases `output` is left untouched.
int CupsFixture::run_tool(const QString& program, const QStringList& args, QString* output) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), _socket);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    // Error text is merged into the output, which lets callers put the tool's own complaint into
    // last_error().
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString CupsFixture::capture_path(const QString& name) const {
    // Queue names may hold shell and URI metacharacters; the file name and
    // the device URI keep to a safe alphabet.
    QString safe;
    // Keeps ASCII letters, digits, "-" and "_" and turns the rest into "_": "bar$1" becomes
    // out/bar_1.bin. Names that differ only in replaced characters, such as "bar$1" and "bar&1",
    // share one file.
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('-') || c == QLatin1Char('_')
                    ? c
                    : QLatin1Char('_');
    return _root + QStringLiteral("/out/") + safe + QStringLiteral(".bin");
}

// Old captures are deleted before the queue is made, so job_count() starts from 0 when a name is
// added again. In the lpadmin call -E has to follow -p: there it enables the queue and makes it
// accept jobs, while before -p it would ask for encryption.
QString CupsFixture::add_queue(const QString& name) {
    if (!running()) {
        _error = QStringLiteral("scheduler not running");
        return {};
    }
    const QString path = capture_path(name);
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".jobs"));
    QString out;
    // No model: a raw queue, jobs reach the backend unchanged.
    const int rc = run_tool(QStringLiteral("lpadmin"),
                            {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                             QStringLiteral("capture:") + path},
                            &out);
    if (rc != 0) {
        _error = QStringLiteral("lpadmin failed for %1: %2").arg(name, out);
        return {};
    }
    return path;
}

// Two separate states are changed: cupsdisable stops printing and cupsreject refuses new jobs. If
// the second tool fails, the queue stays stopped but still accepts.
bool CupsFixture::disable_queue(const QString& name) {
    QString out;
    if (run_tool(QStringLiteral("cupsdisable"), {name}, &out) != 0 ||
        run_tool(QStringLiteral("cupsreject"), {name}, &out) != 0)
        return fail(QStringLiteral("cannot disable %1: %2").arg(name, out));
    return true;
}

bool CupsFixture::enable_queue(const QString& name) {
    QString out;
    if (run_tool(QStringLiteral("cupsenable"), {name}, &out) != 0 ||
        run_tool(QStringLiteral("cupsaccept"), {name}, &out) != 0)
        return fail(QStringLiteral("cannot enable %1: %2").arg(name, out));
    return true;
}

// Leaves the accepting state alone, so start_queue() is enough to undo it and lets the waiting
// jobs print.
bool CupsFixture::stop_queue(const QString& name, const QString& reason) {
    QString out;
    QStringList args;
    if (!reason.isEmpty())
        args << QStringLiteral("-r") << reason;
    args << name;
    if (run_tool(QStringLiteral("cupsdisable"), args, &out) != 0)
        return fail(QStringLiteral("cannot stop %1: %2").arg(name, out));
    return true;
}

bool CupsFixture::start_queue(const QString& name) {
    QString out;
    if (run_tool(QStringLiteral("cupsenable"), {name}, &out) != 0)
        return fail(QStringLiteral("cannot start %1: %2").arg(name, out));
    return true;
}

// The job id is the first word of each lpstat line: "cozinha-3 ana 1024 ..." gives "cozinha-3". A
// failing lpstat gives an empty list too, just like a queue with nothing waiting.
QStringList CupsFixture::pending_jobs(const QString& name) const {
    QString out;
    if (run_tool(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("not-completed"),
                                            QStringLiteral("-o"), name},
                 &out) != 0)
        return {};
    QStringList jobs;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        jobs << line.section(QLatin1Char(' '), 0, 0);
    return jobs;
}

bool CupsFixture::cancel_job(const QString& job) {
    QString out;
    if (run_tool(QStringLiteral("cancel"), {job}, &out) != 0)
        return fail(QStringLiteral("cannot cancel %1: %2").arg(job, out));
    return true;
}

// Each newline in the .jobs file beside the capture counts as one job, so a last line still
// without its newline is not counted. No file means 0.
int CupsFixture::job_count(const QString& name) const {
    QFile f(capture_path(name) + QStringLiteral(".jobs"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

QByteArray CupsFixture::captured(const QString& name) const {
    QFile f(capture_path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Checks every 25 ms. A time-out is not reported: the caller gets whatever was captured and has to
// judge by the bytes. They cover all jobs since add_queue(), so after waiting for a count of 2 the
// first job's bytes are included.
QByteArray CupsFixture::wait_for_jobs(const QString& name, int count, int timeout_ms) const {
    QDeadlineTimer deadline(timeout_ms);
    while (job_count(name) < count && !deadline.hasExpired())
        QThread::msleep(25);
    return captured(name);
}
