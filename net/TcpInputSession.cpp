#include "net/TcpInputSession.h"

namespace vantrel {

TcpInputSession::TcpInputSession(boost::asio::io_context& io, FrameSink& sink, BaseInputServer& input,
                                 bool sbsLogin)
    : TcpSession(io), input(input), decoder(io, sink, *this) {
    setLargeReads(true);
    setLineLog(input.lineLog());
    decoder.setSbsLogin(sbsLogin);
}

void TcpInputSession::onStop() {
    decoder.stop();
    onClosed();
}

}  // namespace vantrel
