#include "net/TcpInputListen.h"

namespace vantrel {

TcpInputListenSession::TcpInputListenSession(boost::asio::io_context& io, FrameSink& sink, Owner& owner)
    : TcpInputSession(io, sink, owner, false), owner(owner) {}

void TcpInputListenSession::onClosed() {
    owner.removeSession(this);
}

TcpInputListen::TcpInputListen(boost::asio::io_context& io, FrameSink& sink, uint16_t port)
    : AcceptingServer(io, port), sink(sink) {
    setMaxSessions(maxFeeders);
}

std::shared_ptr<TcpInputListenSession> TcpInputListen::makeSession() {
    return std::make_shared<TcpInputListenSession>(io, sink, *this);
}

}  // namespace vantrel
