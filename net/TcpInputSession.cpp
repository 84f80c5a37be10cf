#include "net/TcpInputSession.h"

namespace vantrel {

TcpInputSession::TcpInputSession(boost::asio::io_context& io, FrameSink& sink, BaseInputServer& input,
                                 bool sbsLogin)
    : TcpSession(io), io(io), sink(sink), input(input), sbsLogin(sbsLogin) {
    setReadSize(readSize);
}

void TcpInputSession::onStart() {
    decoder = std::make_shared<Decoder>(io, sink, *this);
    decoder->setSbsLogin(sbsLogin);
    decoder->start();
}

void TcpInputSession::onRead(const uint8_t* data, size_t size) {
    decoder->process(data, size);
}

void TcpInputSession::onStop() {
    if (decoder) {
        decoder->stop();
        decoder.reset();
    }
    onClosed();
}

}  // namespace vantrel
