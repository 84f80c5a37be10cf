#include "net/TcpOutputConnect.h"

namespace vantrel {

TcpOutputConnectSession::TcpOutputConnectSession(boost::asio::io_context& io, TcpConnector& connector,
                                                 SharedBuffer loginText)
    : TcpSession(io), connector(connector), loginText(std::move(loginText)) {}

void TcpOutputConnectSession::onStart() {
    // Queued before the session is known as connected, so no frame can come first.
    if (loginText) {
        write(loginText);
    }
}

void TcpOutputConnectSession::onStop() {
    connector.sessionClosed(this);
}

TcpOutputConnect::TcpOutputConnect(boost::asio::io_context& io, std::string host, uint16_t port,
                                   TcpConnector::Settings settings)
    : ConnectingServer(io, std::move(host), port, std::move(settings)) {}

void TcpOutputConnect::setLoginText(const std::string& text) {
    loginText = text.empty() ? nullptr : toBuffer(text);
}

void TcpOutputConnect::send(const SharedBuffer& buffer) {
    if (stopped) {
        return;
    }
    if (TcpSession* session = connectedSession()) {
        session->send(buffer);
    }
}

std::shared_ptr<TcpSession> TcpOutputConnect::makeSession(TcpConnector& connector) {
    return std::make_shared<TcpOutputConnectSession>(io, connector, loginText);
}

}  // namespace vantrel
