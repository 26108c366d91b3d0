/*
 * Implements the connection over POSIX sockets. The sockets are non-blocking: each operation is
 * tried first, and when it would block, wait_for polls until the deadline and the operation is
 * tried again. Failures become Error with a text from error_text, while a receive that runs out of
 * time is an ordinary result. An open connection owns its descriptor until close or the destructor
 * gives it up.
 */
#include "services/net_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net_socket {

namespace {

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string system_text(int code) { return std::strerror(code); }

// The prefix names the step that failed: "envio" with EPIPE gives "envio: conexão interrompida
// pela impressora".
std::string error_text(const char* what, int code) {
    switch (code) {
    case ECONNREFUSED: return std::string(what) + ": conexão recusada";
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN: return std::string(what) + ": conexão interrompida pela impressora";
    case ETIMEDOUT: return std::string(what) + ": tempo esgotado";
    case EHOSTUNREACH:
    case ENETUNREACH: return std::string(what) + ": endereço inalcançável";
    default: return std::string(what) + ": " + system_text(code) + " (erro " + std::to_string(code) + ")";
    }
}

// Waits for `events` on the socket until `deadline`; false when the time ran out.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remaining_ms(deadline));
        // Poll also returns a positive count for an error or hang-up, so true does not promise
        // success; the caller's next socket call finds out.
        if (n > 0) return true;
        if (n == 0) return false;
        // An interrupted poll starts over with the time that is left, so signals do not extend the
        // wait.
        if (errno != EINTR) throw Error(error_text("poll", errno));
    }
}

} // namespace

Connection Connection::open(const std::string& host, unsigned short port, int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw Error("endereço \"" + host + "\" não encontrado: " + ::gai_strerror(rc));

    // Reports the last failure once the list is used up; this first text stands only if the loop
    // never runs.
    std::string last_error = "nenhum endereço para \"" + host + "\"";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_error = error_text("socket", errno);
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            // The deadline is shared by all addresses, so running out of time here ends the
            // attempt instead of moving to the next one. The descriptor and the list are raw
            // resources and must be given back before the throw.
            if (!wait_for(fd, POLLOUT, deadline)) {
                ::close(fd);
                ::freeaddrinfo(found);
                throw Error("tempo esgotado ao conectar (" + std::to_string(timeout_ms / 1000) + " s)");
            }
            // Writable only means that the attempt has ended; SO_ERROR tells how. A non-zero code
            // is copied to errno so that the shared failure path below reports it like an
            // immediate failure.
            int code = 0;
            socklen_t len = sizeof code;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &len);
            if (code != 0) {
                errno = code;
                rc = -1;
            } else {
                rc = 0;
            }
        }
        if (rc == 0) {
            ::freeaddrinfo(found);
            return Connection(fd);
        }
        // The text is made before the socket is closed, because close may change errno.
        last_error = error_text("conexão", errno);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    throw Error(last_error);
}

void Connection::_release(long long handle) { ::close(static_cast<int>(handle)); }

void Connection::send_all(const std::string& bytes, Clock::time_point deadline) {
    const int fd = static_cast<int>(_handle);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // No SIGPIPE when the printer has gone: the error comes back instead.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            // The system may take only part of the bytes, so the next call starts after those
            // already accepted.
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline))
                throw Error("tempo esgotado ao enviar (" + std::to_string(sent) + " de " +
                            std::to_string(bytes.size()) + " bytes)");
            continue;
        }
        throw Error(error_text("envio", errno));
    }
}

Connection::Read Connection::receive(std::string& out, int timeout_ms) {
    const int fd = static_cast<int>(_handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        char buffer[512];
        // Reading comes before waiting, so bytes already received are returned even with a
        // time-out of 0. One call yields at most 512 bytes; more needs another call.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            return Read::Data;
        }
        // Zero bytes means the peer ended its side in order; a reset arrives as an error and
        // throws.
        if (n == 0) return Read::Closed;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) throw Error(error_text("leitura", errno));
        if (!wait_for(fd, POLLIN, deadline)) return Read::Timeout;
    }
}

void Connection::shutdown_send() {
    if (::shutdown(static_cast<int>(_handle), SHUT_WR) != 0) throw Error(error_text("encerramento", errno));
}

void Connection::close() {
    const int fd = static_cast<int>(_handle);
    // Cleared before the system call, so that the destructor does not close the descriptor again
    // if this throws. A second close() finds -1 and does nothing.
    _handle = -1;
    if (fd >= 0 && ::close(fd) != 0) throw Error(error_text("fechamento", errno));
}

} // namespace net_socket
