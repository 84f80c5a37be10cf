// Set-up steps shared by the listeners (TCP acceptors, the UDP input) and the UDP output: a
// failing step throws a system error whose text names the object and the step
// ("<name> <step>: <reason>"), which reaches the start-up as a fatal error. Free functions;
// main thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <cstdint>
#include <string>

namespace vantrel {

inline void throwIfFailed(const boost::system::error_code& ec, const std::string& name, const char* step) {
    if (ec) {
        throw boost::system::system_error(ec, name + " " + step);
    }
}

// Opens the socket or acceptor for IPv4, sets SO_REUSEADDR and binds it to the IPv4
// any-address and the port (steps "open", "set_option", "bind").
template <typename Socket>
void bindIpv4Any(Socket& socket, uint16_t port, const std::string& name) {
    using Protocol = typename Socket::protocol_type;
    boost::system::error_code ec;
    socket.open(Protocol::v4(), ec);
    throwIfFailed(ec, name, "open");
    socket.set_option(typename Socket::reuse_address(true), ec);
    throwIfFailed(ec, name, "set_option");
    socket.bind(typename Protocol::endpoint(Protocol::v4(), port), ec);
    throwIfFailed(ec, name, "bind");
}

}  // namespace vantrel
