#pragma once

// A thermal printer on the network, reached on its raw port (9100 by
// default) with one TCP connection per job: first the ESC/POS real-time
// status request DLE EOT 4, then the job. Plain C++ without Qt over
// net_socket, so it builds alike for Windows; the calls block within their
// time-outs and belong on the printer lane.

#include <optional>
#include <string>
#include <string_view>

namespace net_printer {

constexpr unsigned short DEFAULT_PORT = 9100;

// DLE EOT 4: the paper roll sensor's status, answered in one byte.
inline const std::string STATUS_REQUEST("\x10\x04\x04", 3);

struct Address {
    std::string host;
    unsigned short port = DEFAULT_PORT;
    bool operator==(const Address&) const = default;
};

// "host", "host:port", "[v6]:port" or a bare IPv6 address; nothing when the
// text holds no usable host or port.
std::optional<Address> parse_address(std::string_view text);
// "host:port", with brackets around an IPv6 host.
std::string address_text(const Address& address);

enum class Paper { Unknown, Present, NearEnd, Out };

// The answer to DLE EOT 4. Bits 5 and 6 (0x60) set: the roll is out; bits 2
// and 3 (0x0C) set: it is near its end. A byte without the fixed bits of an
// ESC/POS status (0 and 7 clear, 1 and 4 set) is no answer: Unknown.
Paper paper_of(unsigned char status);

struct Timeouts {
    int connect_ms = 5000;  // to have the connection
    int send_ms = 15000;    // the whole exchange once connected
    int status_ms = 500;    // the status answer, or none
    int close_ms = 2000;    // the printer's own close after the job
};

struct Result {
    bool printed = false;   // every byte written, the connection closed cleanly
    Paper paper = Paper::Unknown;
    std::string error;      // why not, in the operator's words (UTF-8)
};

// One job: connect, ask the status, and unless the paper is out send `job`,
// end the sending side and wait for the printer to close; a reset at any
// point fails the job.
Result print(const Address& address, const std::string& job, const Timeouts& timeouts = {});

// The status alone, on a connection of its own; `error` gets why it could
// not be asked.
Paper status(const Address& address, const Timeouts& timeouts = {}, std::string* error = nullptr);

} // namespace net_printer
