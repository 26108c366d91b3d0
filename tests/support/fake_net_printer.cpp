/*
 * One thread runs _serve(), which polls a wake pipe and the listening socket and takes each
 * connection through _handle() to its end. Test threads steer it through atomics; set_mode() and
 * stop() also write a byte to the pipe, because the poll has no time-out. Ended connections are
 * added to a list under _mutex and announced through _ended, which wait_for_connections() waits
 * on.
 */
#include "support/fake_net_printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {
const QByteArray kStatusRequest("\x10\x04\x04", 3);
} // namespace

FakeNetPrinter::~FakeNetPrinter() { stop(); }

// With port 0 the system picks one, and getsockname() reads it back into _port. When the socket is
// reopened after Refuse, _port is no longer 0, so the printer keeps its address. SO_REUSEADDR
// allows that bind while old connections on the port linger.
bool FakeNetPrinter::_listen() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(_port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    _listener = fd;
    return true;
}

bool FakeNetPrinter::start(unsigned short port) {
    _port = port;
    _stopping = false;
    _mode = Mode::Accept;
    _answer = Answer::Present;
    if (::pipe2(_wake, O_CLOEXEC) != 0) return false;
    if (!_listen()) return false;
    _thread = std::thread([this] { _serve(); });
    return true;
}

void FakeNetPrinter::stop() {
    if (!_thread.joinable()) return;
    // Set before the byte is written, so the woken thread finds it when it checks its loop
    // condition.
    _stopping = true;
    const char c = 'x';
    (void)!::write(_wake[1], &c, 1);
    _thread.join();
    if (_listener >= 0) ::close(_listener.exchange(-1));
    ::close(_wake[0]);
    ::close(_wake[1]);
}

void FakeNetPrinter::set_mode(Mode mode) {
    // The serving thread picks the change up at its next wake.
    _mode = mode;
    const char c = 'm';
    (void)!::write(_wake[1], &c, 1);
    // Wait until the listening socket matches the mode.
    for (int i = 0; i < 200; ++i) {
        // The serving thread sets _listener to -1 when it closes the socket, so the two sides
        // agree once the mode is in force. The wait gives up after 200 rounds of 5 ms, about 1 s.
        if ((mode == Mode::Refuse) == (_listener < 0)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FakeNetPrinter::_serve() {
    while (!_stopping) {
        const bool refuse = _mode == Mode::Refuse;
        if (refuse && _listener >= 0) ::close(_listener.exchange(-1));
        if (!refuse && _listener < 0) _listen();
        pollfd fds[2] = {{_wake[0], POLLIN, 0}, {_listener, POLLIN, 0}};
        // While refusing there is no listening socket, so only the pipe is polled.
        const int n = ::poll(fds, _listener >= 0 ? 2 : 1, -1);
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            char c;
            (void)!::read(_wake[0], &c, 1);
            // Starts the loop again so that the stop flag and the mode are read afresh before
            // another connection is accepted.
            continue;
        }
        if (_listener >= 0 && (fds[1].revents & POLLIN)) {
            const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) _handle(client);
        }
    }
}

void FakeNetPrinter::_handle(int fd) {
    QByteArray received;
    // Fixed for the whole connection: a later set_mode() applies to the next one. The answer, by
    // contrast, is read when the status request arrives.
    const Mode mode = _mode;
    bool answered = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A client that neither sends nor closes is given up after a while.
        if (::poll(&p, 1, 20000) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<qsizetype>(n));
        // Tests all bytes so far, not just the last read, so a request split over several reads is
        // still recognised. It is answered once per connection.
        if (!answered && received.startsWith(kStatusRequest)) {
            answered = true;
            unsigned char status = 0;
            switch (_answer.load()) {
            case Answer::Present: status = PRESENT; break;
            case Answer::NearEnd: status = NEAR_END; break;
            case Answer::Out: status = OUT; break;
            case Answer::Silent: break;
            }
            if (status) ::send(fd, &status, 1, MSG_NOSIGNAL);
        }
        // The wake byte is only polled for, not read, so _serve() still finds it and applies the
        // new mode. Without one the stall ends after 20 s.
        if (mode == Mode::Stall && answered) {
            // Its buffers fill and the client's sending stalls.
            pollfd wake{_wake[0], POLLIN, 0};
            ::poll(&wake, 1, 20000);
            break;
        }
        // The request is 3 bytes, so the reset comes once at least 12 have arrived.
        if (mode == Mode::Drop && received.size() > kStatusRequest.size() + 8) {
            // A reset, not a close: the client must see the job did not arrive.
            const linger abort_now{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
            break;
        }
    }
    ::close(fd);
    {
        std::lock_guard lock(_mutex);
        _connections.push_back(received);
    }
    _ended.notify_all();
}

std::vector<QByteArray> FakeNetPrinter::connections() const {
    std::lock_guard lock(_mutex);
    return _connections;
}

// Three bytes are cut from a connection that begins with the status request; one that does not is
// returned whole.
std::vector<QByteArray> FakeNetPrinter::jobs() const {
    std::vector<QByteArray> out;
    for (const QByteArray& c : connections())
        out.push_back(c.startsWith(kStatusRequest) ? c.mid(kStatusRequest.size()) : c);
    return out;
}

int FakeNetPrinter::connection_count() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_connections.size());
}

// Counts every connection ended since the last clear(), including those before this call.
bool FakeNetPrinter::wait_for_connections(int count, int timeout_ms) const {
    std::unique_lock lock(_mutex);
    return _ended.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return static_cast<int>(_connections.size()) >= count; });
}

void FakeNetPrinter::clear() {
    std::lock_guard lock(_mutex);
    _connections.clear();
}
