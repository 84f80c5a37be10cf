#include "net/TcpInputListen.h"

namespace vantrel {

TcpInputListenSession::TcpInputListenSession(boost::asio::io_context& io, FrameSink& sink,
                                             InputListener& owner)
    : TcpSession(io), io(io), sink(sink), owner(owner) {}

BaseInputServer* TcpInputListenSession::getInputServer() {
    return &owner;
}

void TcpInputListenSession::onStart() {
    decoder = std::make_shared<Decoder>(io, sink, *this);
    decoder->start();
}

void TcpInputListenSession::onRead(const uint8_t* data, size_t size) {
    decoder->process(data, size);
}

void TcpInputListenSession::onStop() {
    if (decoder) {
        decoder->stop();
        decoder.reset();
    }
    owner.removeSession(this);
}

TcpInputListen::TcpInputListen(boost::asio::io_context& io, FrameSink& sink, uint16_t port)
    : TcpListener(io, port), sink(sink) {}

std::shared_ptr<TcpInputListenSession> TcpInputListen::makeSession() {
    return std::make_shared<TcpInputListenSession>(io, sink, *this);
}

}  // namespace vantrel
