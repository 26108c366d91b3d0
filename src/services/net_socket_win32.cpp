/*
 * Speaks TCP through Winsock under time limits, on sockets made non-blocking as they are opened.
 * open() resolves the host, tries its addresses in turn and hands the first socket that connects
 * to a Connection; send_all() and receive() then attempt the call first and wait in select() when
 * it would block. The waits measure against a fixed deadline, so repeating them does not stretch
 * the limit. Failures are thrown as Error with Portuguese text, while an expired read or a peer
 * that closed comes back from receive() as a plain result.
 */
#include "services/net_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace net_socket {

namespace {

// Winsock wants one WSAStartup per process before the first socket.
void start_winsock() {
    // The static runs the startup once, on the first call, even if threads race for it. A failure
    // is remembered as well, so a later open() throws without trying again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw Error("Winsock indisponível");
}

// A deadline already past gives 0, not a negative number, and select() with 0 just polls.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string error_text(const char* what, int code) {
    switch (code) {
    case WSAECONNREFUSED: return std::string(what) + ": conexão recusada";
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN: return std::string(what) + ": conexão interrompida pela impressora";
    case WSAETIMEDOUT: return std::string(what) + ": tempo esgotado";
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH: return std::string(what) + ": endereço inalcançável";
    default: return std::string(what) + ": erro " + std::to_string(code);
    }
}

// The -1 that close() leaves in _handle turns into INVALID_SOCKET here, so a send after close()
// gets a Winsock error instead of reaching some other socket.
SOCKET socket_of(long long handle) { return static_cast<SOCKET>(handle); }

enum class Ready { Yes, Failed, TimedOut };

// select() rather than WSAPoll, which does not report a refused connection
// on older Windows.
Ready wait_for(SOCKET s, bool write, Clock::time_point deadline) {
    // Winsock reports a failed connect in the except set, not the write set. Watching `ready`
    // alone would make a refusal look like a timeout.
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    const int ms = remaining_ms(deadline);
    // 2500 ms becomes 2 s and 500000 µs. Winsock ignores the first argument of select(), hence the
    // 0.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    const int n = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &tv);
    if (n == SOCKET_ERROR) throw Error(error_text("select", WSAGetLastError()));
    if (n == 0) return Ready::TimedOut;
    return FD_ISSET(s, &failed) ? Ready::Failed : Ready::Yes;
}

} // namespace

Connection Connection::open(const std::string& host, unsigned short port, int timeout_ms) {
    start_winsock();
    // One deadline for the whole list of addresses. The name lookup uses up part of it but is not
    // cut short by it.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
        throw Error("endereço \"" + host + "\" não encontrado (erro " + std::to_string(rc) + ")");

    std::string last_error = "nenhum endereço para \"" + host + "\"";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            last_error = error_text("socket", WSAGetLastError());
            continue;
        }
        // Without this, connect() would block for as long as the system likes, past the deadline.
        // The socket stays non-blocking afterwards, and send_all() and receive() depend on that.
        u_long non_blocking = 1;
        ::ioctlsocket(s, FIONBIO, &non_blocking);
        int code = 0;
        if (::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK) {
                const Ready ready = wait_for(s, /*write=*/true, deadline);
                // The deadline is shared, so once it has passed the remaining addresses are not
                // tried.
                if (ready == Ready::TimedOut) {
                    ::closesocket(s);
                    ::freeaddrinfo(found);
                    throw Error("tempo esgotado ao conectar (" + std::to_string(timeout_ms / 1000) + " s)");
                }
                // Replaces WSAEWOULDBLOCK with the outcome of the finished attempt: SO_ERROR is 0
                // when it connected.
                code = 0;
                int len = sizeof code;
                ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &len);
                // A socket in the except set must not pass for connected just because SO_ERROR had
                // nothing to tell.
                if (ready == Ready::Failed && code == 0) code = WSAECONNREFUSED;
            }
        }
        if (code == 0) {
            ::freeaddrinfo(found);
            return Connection(static_cast<long long>(s));
        }
        last_error = error_text("conexão", code);
        ::closesocket(s);
    }
    ::freeaddrinfo(found);
    throw Error(last_error);
}

// Ignores the result of closesocket(), where close() throws on it.
void Connection::_release(long long handle) { ::closesocket(socket_of(handle)); }

void Connection::send_all(const std::string& bytes, Clock::time_point deadline) {
    const SOCKET s = socket_of(_handle);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // At most 65536 bytes a call, which keeps the cast to int in range. 100000 bytes go as
        // 65536 and then 34464, if send() takes each piece whole.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, 1 << 16);
        const int n = ::send(s, bytes.data() + sent, static_cast<int>(chunk), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            const Ready ready = wait_for(s, /*write=*/true, deadline);
            if (ready == Ready::TimedOut)
                throw Error("tempo esgotado ao enviar (" + std::to_string(sent) + " de " +
                            std::to_string(bytes.size()) + " bytes)");
            // Ready::Failed comes here too: the next send() returns the actual error code, which
            // is then thrown.
            continue;
        }
        throw Error(error_text("envio", code));
    }
}

Connection::Read Connection::receive(std::string& out, int timeout_ms) {
    const SOCKET s = socket_of(_handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        char buffer[512];
        // Reading comes before waiting, so bytes that have already arrived are returned even with
        // a timeout of 0. One call appends at most 512 bytes to `out` and keeps what was there.
        const int n = ::recv(s, buffer, sizeof buffer, 0);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            return Read::Data;
        }
        if (n == 0) return Read::Closed;
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) throw Error(error_text("leitura", code));
        if (wait_for(s, /*write=*/false, deadline) == Ready::TimedOut) return Read::Timeout;
    }
}

// Ends the sending direction alone: the peer sees the end of the data, and receive() can still
// read its answer.
void Connection::shutdown_send() {
    if (::shutdown(socket_of(_handle), SD_SEND) != 0) throw Error(error_text("encerramento", WSAGetLastError()));
}

void Connection::close() {
    const long long handle = _handle;
    // Cleared before closing, so the handle is given up even if the throw below happens, and a
    // second close() does nothing.
    _handle = -1;
    if (handle >= 0 && ::closesocket(socket_of(handle)) != 0)
        throw Error(error_text("fechamento", WSAGetLastError()));
}

} // namespace net_socket
