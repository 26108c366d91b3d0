#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A private CUPS scheduler for tests: its own configuration, spool and log
// folders under the build tree, one unix socket, and raw queues whose device
// is the "capture" backend of tests/cups, which appends every job's bytes to
// a file. cupsd runs in the foreground as a child of the test and is stopped
// by its pid; nothing of the workstation's own CUPS is used or changed.
//
// Use:
//     CupsFixture cups;
//     ASSERT_TRUE(cups.start()) << cups.last_error();   // sets CUPS_SERVER
//     const QString capture = cups.add_queue("cozinha");  // raw queue
//     ... print to "cozinha" with lp (or ThermalPrinter) ...
//     QByteArray bytes = cups.wait_for_jobs("cozinha", 1);  // bytes of job 1
//     cups.disable_queue("cozinha");  // lp now fails: queue stopped + rejecting
//     cups.stop_queue("cozinha", "sem papel");  // lp takes jobs; they wait
//     cups.stop();                    // also done by the destructor
//
// start() puts CUPS_SERVER=server() into this process's environment (the old
// value comes back at stop()), so lp/lpstat started by the code under test
// talk to the private scheduler. Link tests/support/cups_fixture.cpp into the
// test target; the templates are found through KORVANA_TEST_DATA_DIR, which
// every korvana_test target defines. Needs cupsd, lpadmin, cupsenable,
// cupsdisable, cupsaccept and cupsreject (Debian: cups, cups-client).
// Queue names follow CUPS rules: no spaces, "/", "\\", "?", quotes or "#".
class CupsFixture {
public:
    // `root` is the folder for the scheduler's files; empty = a fresh folder
    // under <build>/cups-run.
    explicit CupsFixture(QString root = {});
    ~CupsFixture();
    CupsFixture(const CupsFixture&) = delete;
    CupsFixture& operator=(const CupsFixture&) = delete;

    // Starts cupsd and waits until it answers (at most ~10 s).
    bool start();
    bool running() const;
    void stop();
    // Stops the scheduler process (SIGSTOP), as a CUPS that hangs: lp
    // connects and waits for its answer; resume() lets it go on (SIGCONT).
    bool pause();
    bool resume();

    // The value for CUPS_SERVER (the socket path).
    QString server() const { return _socket; }
    QString root() const { return _root; }
    QString last_error() const { return _error; }

    // Adds an enabled, accepting raw queue; returns its capture file path,
    // or an empty text on failure (see last_error()).
    QString add_queue(const QString& name);
    // Stops the queue and makes it reject jobs, so `lp -d name` fails.
    bool disable_queue(const QString& name);
    bool enable_queue(const QString& name);
    // Stops the queue only (cupsdisable -r REASON), as CUPS does for a
    // printer out of paper or unplugged: lp still takes jobs, which wait.
    bool stop_queue(const QString& name, const QString& reason = {});
    bool start_queue(const QString& name);
    // The ids of the queue's jobs not completed yet ("name-N").
    QStringList pending_jobs(const QString& name) const;
    // Removes a job from its queue, as `cancel` at the shop would.
    bool cancel_job(const QString& job);

    QString capture_path(const QString& name) const;
    // Number of jobs the queue has finished writing.
    int job_count(const QString& name) const;
    // Waits until `count` jobs reached the queue's capture file (or the
    // time-out passed) and returns everything captured so far.
    QByteArray wait_for_jobs(const QString& name, int count, int timeout_ms = 15000) const;
    QByteArray captured(const QString& name) const;

    // Runs one CUPS tool against this scheduler (LC_ALL=C); returns its exit
    // code, -1 when it could not run. Output goes to `output` when given.
    int run_tool(const QString& program, const QStringList& args, QString* output = nullptr) const;

private:
    bool fail(const QString& message);

    std::unique_ptr<QTemporaryDir> _tmp;
    QString _root;
    QString _socket;
    QString _error;
    std::unique_ptr<QProcess> _cupsd;
    bool _had_server = false;
    QByteArray _old_server;
};
