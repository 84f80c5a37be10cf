// Set-up shared by every TCP session: the keep-alive that finds a vanished peer, and the name of
// an accepted session after its peer. Free functions; main thread (they touch one socket).
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>

namespace vantrel {

// Switches TCP keep-alive on: SO_KEEPALIVE, 30 s of idleness before the first probe, 5 s between
// probes (the probe count stays the system's). Failing to set SO_KEEPALIVE throws a system error
// naming "set_option"; failing to set the timing logs an ERROR with the system's error number and
// returns normally.
void setKeepAlive(boost::asio::ip::tcp::socket& socket);

// The socket's peer, or nullopt when its address cannot be read (it has already gone).
std::optional<boost::asio::ip::tcp::endpoint> peerOf(const boost::asio::ip::tcp::socket& socket);

// "<serverName> <address>:<port>" of the peer, or "<serverName> Unknown" without one.
std::string peerSessionName(const std::string& serverName,
                            const std::optional<boost::asio::ip::tcp::endpoint>& peer);

}  // namespace vantrel
