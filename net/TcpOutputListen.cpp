#include "net/TcpOutputListen.h"

namespace vantrel {

TcpOutputListenSession::TcpOutputListenSession(boost::asio::io_context& io, OutputListener& owner)
    : TcpSession(io), owner(owner) {}

void TcpOutputListenSession::onStop() {
    owner.removeSession(this);
}

TcpOutputListen::TcpOutputListen(boost::asio::io_context& io, uint16_t port) : TcpListener(io, port) {}

void TcpOutputListen::send(const SharedBuffer& buffer) {
    // A session's send never stops it synchronously, so the list does not change meanwhile.
    for (const auto& session : sessions) {
        session->send(buffer);
    }
}

std::shared_ptr<TcpOutputListenSession> TcpOutputListen::makeSession() {
    return std::make_shared<TcpOutputListenSession>(io, *this);
}

}  // namespace vantrel
