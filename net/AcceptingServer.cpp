/*
 * Binds the acceptor through bindIpv4Any, then listens with the system's largest backlog; a failed
 * listen throws naming the step "listen".
 */
#include "net/AcceptingServer.h"

#include "net/BindSetup.h"

namespace vantrel {

void listenOn(boost::asio::ip::tcp::acceptor& acceptor, uint16_t port, const std::string& name) {
    bindIpv4Any(acceptor, port, name);
    boost::system::error_code ec;
    acceptor.listen(boost::asio::ip::tcp::socket::max_listen_connections, ec);
    throwIfFailed(ec, name, "listen");
}

}  // namespace vantrel
