/*
 * Gives each socket handle a single owner: moving leaves -1 behind, and a handle still held on
 * destruction or reassignment is released without reporting failure.
 */
#include "services/net_socket.h"

namespace net_socket {

Connection::Connection(Connection&& other) noexcept : _handle(other._handle) { other._handle = -1; }

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        if (_handle >= 0) _release(_handle);
        _handle = other._handle;
        other._handle = -1;
    }
    return *this;
}

Connection::~Connection() {
    if (_handle >= 0) _release(_handle);
}

} // namespace net_socket
