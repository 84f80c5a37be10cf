#include "net/TcpInputConnect.h"

namespace vantrel {

TcpInputConnectSession::TcpInputConnectSession(boost::asio::io_context& io, FrameSink& sink,
                                               BaseInputServer& input, TcpConnector& connector)
    : TcpInputSession(io, sink, input, true), connector(connector) {}

void TcpInputConnectSession::onClosed() {
    connector.sessionClosed(this);
}

TcpInputConnect::TcpInputConnect(boost::asio::io_context& io, FrameSink& sink, std::string host,
                                 uint16_t port, TcpConnector::Settings settings)
    : ConnectingServer(io, std::move(host), port, std::move(settings)), sink(sink) {}

std::shared_ptr<TcpSession> TcpInputConnect::makeSession(TcpConnector& connector) {
    return std::make_shared<TcpInputConnectSession>(io, sink, *this, connector);
}

}  // namespace vantrel
