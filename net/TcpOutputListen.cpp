#include "net/TcpOutputListen.h"

namespace vantrel {

TcpOutputListenSession::TcpOutputListenSession(boost::asio::io_context& io, Owner& owner)
    : TcpSession(io), owner(owner) {}

void TcpOutputListenSession::onStop() {
    owner.removeSession(this);
}

}  // namespace vantrel
