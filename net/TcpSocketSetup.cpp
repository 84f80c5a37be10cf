/*
 * Turns on keep-alive for a TCP socket, using Asio for the switch and raw setsockopt on the native
 * handle for the timing. Also builds an accepted session's name from its peer endpoint, falling
 * back to "Unknown" when peerOf() found none.
 */
#include "net/TcpSocketSetup.h"

#include "core/Logger.h"

#include <boost/system/system_error.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace vantrel {

namespace {

constexpr int keepAliveIdleSeconds = 30;
constexpr int keepAliveIntervalSeconds = 5;

// Returns false on failure, with errno left set for the caller's log line.
bool setTcpOption(int fd, int option, int value) {
    return ::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value) == 0;
}

}  // namespace

void setKeepAlive(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    socket.set_option(boost::asio::socket_base::keep_alive(true), ec);
    if (ec) {
        throw boost::system::system_error(ec, "set_option");
    }
    const int fd = socket.native_handle();
    // The interval is not tried when the idle time fails. Either failure only logs, because
    // SO_KEEPALIVE is already on by then.
    if (!setTcpOption(fd, TCP_KEEPIDLE, keepAliveIdleSeconds) ||
        !setTcpOption(fd, TCP_KEEPINTVL, keepAliveIntervalSeconds)) {
        logError("WSAIotcl(SIO_KEEPALIVE_VALS) failed " + std::to_string(errno));
    }
}

std::optional<boost::asio::ip::tcp::endpoint> peerOf(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) {
        return std::nullopt;
    }
    return peer;
}

std::string peerSessionName(const std::string& serverName,
                            const std::optional<boost::asio::ip::tcp::endpoint>& peer) {
    if (!peer) {
        return serverName + " Unknown";
    }
    return serverName + " " + peer->address().to_string() + ":" + std::to_string(peer->port());
}

}  // namespace vantrel
