#include "net/TcpListener.h"

#include <boost/system/system_error.hpp>

namespace vantrel {

namespace {

void check(const boost::system::error_code& ec, const std::string& name, const char* step) {
    if (ec) {
        throw boost::system::system_error(ec, name + " " + step);
    }
}

}  // namespace

void listenOn(boost::asio::ip::tcp::acceptor& acceptor, uint16_t port, const std::string& name) {
    using boost::asio::ip::tcp;
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    check(ec, name, "open");
    acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    check(ec, name, "set_option");
    acceptor.bind(tcp::endpoint(tcp::v4(), port), ec);
    check(ec, name, "bind");
    acceptor.listen(tcp::socket::max_listen_connections, ec);
    check(ec, name, "listen");
}

}  // namespace vantrel
