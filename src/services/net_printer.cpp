/*
 * Reads printer addresses and runs the exchange with a network printer. Both print and status open
 * a connection, fix one deadline for all that follows, and ask for the paper state through
 * ask_status; print then sends the job and waits for the printer to close. Socket failures travel
 * as net_socket::Error and are turned into an error text at these two functions.
 */
#include "services/net_printer.h"

#include "services/net_socket.h"

#include <algorithm>
#include <cctype>

namespace net_printer {

namespace {

using net_socket::Clock;
using net_socket::Connection;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The five-digit limit keeps the sum at 99999 at most, so it cannot overflow before the range
// check. Leading zeros pass: "00080" is 80.
std::optional<unsigned short> port_of(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<unsigned short>(value);
}

bool usable_host(std::string_view host) {
    if (host.empty()) return false;
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == '/' || c == '[' || c == ']';
    });
}

// Never negative: a deadline already past gives 0, which makes receive a check without waiting.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The first answer byte within the status time, or nothing.
Paper ask_status(Connection& c, const Timeouts& t, Clock::time_point deadline) {
    c.send_all(STATUS_REQUEST, deadline);
    std::string answer;
    // The status wait is cut short when less of the overall deadline remains. Silence is no error,
    // it gives Unknown; a closed connection is one, since no job could follow.
    const Connection::Read read = c.receive(answer, std::min(t.status_ms, remaining_ms(deadline)));
    if (read == Connection::Read::Closed) throw net_socket::Error("a impressora fechou a conexão");
    return read == Connection::Read::Data ? paper_of(static_cast<unsigned char>(answer.front())) : Paper::Unknown;
}

} // namespace

std::optional<Address> parse_address(std::string_view text) {
    text = trimmed(text);
    Address a;
    // Brackets separate the host's own colons from the port's: "[::1]:9101" gives host "::1" and
    // port 9101, while "[::1]" keeps the default port.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            const auto port = port_of(rest.substr(1));
            if (!port) return std::nullopt;
            a.port = *port;
        }
        return usable_host(a.host) ? std::optional<Address>(a) : std::nullopt;
    }
    const auto colons = std::count(text.begin(), text.end(), ':');
    // Exactly one colon means host and port, so "printer:" fails on its empty port. With more
    // colons the whole text is the host: in "fe80::1:9100" the 9100 stays part of the address.
    if (colons == 1) {
        const auto at = text.find(':');
        const auto port = port_of(text.substr(at + 1));
        if (!port) return std::nullopt;
        a.host = std::string(text.substr(0, at));
        a.port = *port;
    } else {
        // No port, or an IPv6 address written without brackets.
        a.host = std::string(text);
    }
    return usable_host(a.host) ? std::optional<Address>(a) : std::nullopt;
}

std::string address_text(const Address& a) {
    const bool v6 = a.host.find(':') != std::string::npos;
    return (v6 ? "[" + a.host + "]" : a.host) + ":" + std::to_string(a.port);
}

Paper paper_of(unsigned char status) {
    // Mask 0x93 picks the four fixed bits, of which 0x12 must be set. So 0x12 is Present, 0x1E
    // NearEnd and 0x72 Out; 0x7E has both sensor pairs set and is Out because that test comes
    // first.
    if ((status & 0x93) != 0x12) return Paper::Unknown;
    if ((status & 0x60) == 0x60) return Paper::Out;
    if ((status & 0x0C) == 0x0C) return Paper::NearEnd;
    return Paper::Present;
}

Result print(const Address& address, const std::string& job, const Timeouts& t) {
    Result r;
    try {
        Connection c = Connection::open(address.host, address.port, t.connect_ms);
        // The clock starts after connecting, so connect_ms comes on top of send_ms.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(t.send_ms);
        r.paper = ask_status(c, t, deadline);
        // Only a reported end of paper stops the job; Unknown goes on, so a printer that ignores
        // the request still prints.
        if (r.paper == Paper::Out) {
            r.error = "sem papel";
            return r;
        }
        c.send_all(job, deadline);
        c.shutdown_send();
        // The printer closes its side once it has read the whole job; a reset
        // instead says it did not take it all. One that keeps its side open
        // has had every byte: that is no failure.
        const Clock::time_point closing =
            std::min(deadline, Clock::now() + std::chrono::milliseconds(t.close_ms));
        // Incoming bytes, such as a late status answer, are read and dropped until the printer
        // closes or the time is up. A reset throws, which leaves printed false although the job
        // was written.
        for (;;) {
            std::string ignored;
            const Connection::Read read = c.receive(ignored, remaining_ms(closing));
            if (read != Connection::Read::Data) break;
        }
        c.close();
        r.printed = true;
    } catch (const net_socket::Error& e) {
        r.error = e.what();
    }
    return r;
}

Paper status(const Address& address, const Timeouts& t, std::string* error) {
    try {
        Connection c = Connection::open(address.host, address.port, t.connect_ms);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(t.send_ms);
        const Paper paper = ask_status(c, t, deadline);
        c.close();
        return paper;
    } catch (const net_socket::Error& e) {
        // The text is written only on failure; after success the caller's string is unchanged,
        // even when the paper is Unknown.
        if (error) *error = e.what();
        return Paper::Unknown;
    }
}

} // namespace net_printer
