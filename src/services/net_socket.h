#pragma once

// One TCP connection with time-outs, in plain C++ over the system's sockets
// (net_socket_posix.cpp, or net_socket_win32.cpp over Winsock; what needs no
// system call is in net_socket.cpp): no Qt, so the
// network printer's code builds alike on every platform. Blocking calls
// bounded by their time-outs; they belong on a worker thread.

#include <chrono>
#include <stdexcept>
#include <string>

namespace net_socket {

// A failed socket call; what() is UTF-8 and says what failed in the
// operator's words ("conexão recusada").
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Clock = std::chrono::steady_clock;

class Connection {
public:
    // Resolves `host` and connects to the first of its addresses that takes
    // the connection, all within `timeout_ms`. Throws Error.
    static Connection open(const std::string& host, unsigned short port, int timeout_ms);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Writes every byte before `deadline`. Throws Error.
    void send_all(const std::string& bytes, Clock::time_point deadline);

    enum class Read { Data, Timeout, Closed };
    // What came in within `timeout_ms`, appended to `out`: Data, nothing in
    // time, or the peer closed its side. Throws Error when the connection
    // was reset.
    Read receive(std::string& out, int timeout_ms);

    // No more bytes from this side (the peer reads the end of the data).
    // Throws Error.
    void shutdown_send();
    // Closes the socket; throws Error when the system reports a failure.
    void close();

private:
    explicit Connection(long long handle) : _handle(handle) {}
    // Closes a socket that is given up, whatever the system says.
    static void _release(long long handle);
    long long _handle = -1;
};

} // namespace net_socket
