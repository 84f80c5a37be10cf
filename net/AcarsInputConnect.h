// AcarsInputConnect: connects to a server of ACARS text messages and keeps the connection up
// exactly like the TCP input connector (its TcpConnector). Each read of up to 1024 bytes is
// taken as one line, ending at its first NUL byte if it has one (a line split over two reads
// gives two messages, two lines in one read give one), and split into an AcarsMessage. The
// messages go to the message handler when one is set; nothing else in the system reads them.
// Made by the Application from Config::acarsEndpoints (no option fills it) and owned by the
// ServerManager as an input; main thread only.
#pragma once

#include "net/AcarsMessage.h"
#include "net/BaseInputServer.h"
#include "net/ConnectingServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantrel {

class AcarsInputConnect;

// The one connection to the ACARS server: no Decoder; every chunk read is one line.
class AcarsConnectSession : public TcpSession {
  public:
    AcarsConnectSession(boost::asio::io_context& io, TcpConnector& connector, AcarsInputConnect& owner);

    BaseInputServer* getInputServer() const override;

  protected:
    void onRead(const uint8_t* data, size_t size) override;
    void onStop() override;

  private:
    TcpConnector& connector;
    AcarsInputConnect& owner;
};

class AcarsInputConnect : public ConnectingServer<BaseInputServer> {
  public:
    using MessageHandler = std::function<void(const AcarsMessage&)>;

    AcarsInputConnect(boost::asio::io_context& io, std::string host, uint16_t port,
                      TcpConnector::Settings settings = TcpConnector::Settings::standard());

    void setMessageHandler(MessageHandler handler) { messageHandler = std::move(handler); }

    // One line received by the session.
    void deliver(const AcarsMessage& message) const;

  protected:
    std::shared_ptr<TcpSession> makeSession(TcpConnector& connector) override;

  private:
    MessageHandler messageHandler;
};

}  // namespace vantrel
