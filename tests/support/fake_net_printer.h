#pragma once

// A thermal printer on the loopback network for tests: it listens on
// 127.0.0.1 on a port of its own, answers the ESC/POS status request
// DLE EOT 4 as told (paper present, near its end, out, or not at all), and
// records every connection's bytes. It can refuse connections (nothing
// listens on its port) or take one and drop it half-way with a reset.
//
//     FakeNetPrinter printer;
//     ASSERT_TRUE(printer.start());
//     thermal.select_network_printer(printer.address());   // "127.0.0.1:PORT"
//     ... print ...
//     printer.wait_for_connections(1);
//     printer.jobs()   // what came after the status request, per connection
//
// One thread serves the connections one after the other, as a printer does.
// POSIX sockets: the tests run on Linux.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class FakeNetPrinter {
public:
    enum class Answer { Present, NearEnd, Out, Silent };
    enum class Mode {
        Accept, // reads until the client closes, then closes cleanly
        Refuse, // nothing listens: connections are refused
        Drop,   // reads the status request and a few bytes of the job, then resets
        Stall,  // answers the status, then reads nothing more until the mode changes
    };

    // The status bytes it answers with: the fixed bits 1 and 4 set, plus the
    // sensor bits (0x0C near end, 0x60 out).
    static constexpr unsigned char PRESENT = 0x12;
    static constexpr unsigned char NEAR_END = 0x1E;
    static constexpr unsigned char OUT = 0x72;

    FakeNetPrinter() = default;
    ~FakeNetPrinter();
    FakeNetPrinter(const FakeNetPrinter&) = delete;
    FakeNetPrinter& operator=(const FakeNetPrinter&) = delete;

    // Listens on a free loopback port; `port` 0 picks one.
    bool start(unsigned short port = 0);
    void stop();

    unsigned short port() const { return _port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(_port); }

    void set_answer(Answer answer) { _answer = answer; }
    // Refuse closes the listening socket; Accept or Drop opens it again on
    // the same port.
    void set_mode(Mode mode);

    // Every connection's bytes, in order, once it has ended.
    std::vector<QByteArray> connections() const;
    // The same without the status request each one starts with; a
    // connection that sent nothing more gives an empty job.
    std::vector<QByteArray> jobs() const;
    int connection_count() const;
    // Waits until `count` connections have ended, at most `timeout_ms`.
    bool wait_for_connections(int count, int timeout_ms = 15000) const;
    void clear();

private:
    bool _listen();
    void _serve();
    void _handle(int fd);

    unsigned short _port = 0;
    std::atomic<int> _listener{-1};
    int _wake[2] = {-1, -1};
    std::atomic<Answer> _answer{Answer::Present};
    std::atomic<Mode> _mode{Mode::Accept};
    std::atomic<bool> _stopping{false};
    std::thread _thread;
    mutable std::mutex _mutex;
    mutable std::condition_variable _ended;
    std::vector<QByteArray> _connections;
};
