/*
 * Each read on the ACARS connection is cut at its first NUL, parsed as an AcarsMessage and passed
 * to the owner's handler. The owner makes one session per connection, and a stopping session
 * reports to its connector.
 */
#include "net/AcarsInputConnect.h"

#include <cstring>

namespace vantrel {

AcarsConnectSession::AcarsConnectSession(boost::asio::io_context& io, TcpConnector& connector,
                                         AcarsInputConnect& owner)
    : TcpSession(io), connector(connector), owner(owner) {}

BaseInputServer* AcarsConnectSession::getInputServer() const {
    return &owner;
}

void AcarsConnectSession::onRead(const uint8_t* data, size_t size) {
    // The line ends at the first NUL byte, or with the bytes read when there is none.
    const void* nul = std::memchr(data, 0, size);
    // Example: a 12-byte read with a NUL at index 8 gives an 8-byte line; with no NUL, all 12
    // bytes are used.
    const size_t length =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    AcarsMessage message(std::string(reinterpret_cast<const char*>(data), length));
    message.parse();
    owner.deliver(message);
}

void AcarsConnectSession::onStop() {
    connector.sessionClosed(this);
}

AcarsInputConnect::AcarsInputConnect(boost::asio::io_context& io, std::string host, uint16_t port,
                                     TcpConnector::Settings settings)
    : ConnectingServer(io, std::move(host), port, std::move(settings)) {}

void AcarsInputConnect::deliver(const AcarsMessage& message) const {
    // With no handler set, a parsed message is dropped.
    if (messageHandler) {
        messageHandler(message);
    }
}

std::shared_ptr<TcpSession> AcarsInputConnect::makeSession(TcpConnector& connector) {
    return std::make_shared<AcarsConnectSession>(io, connector, *this);
}

}  // namespace vantrel
