// TcpOutputConnect: the output of outConnect and outConnectId: the server connects to a consumer
// and pushes the feed to it in the output's format, keeping the connection up through its
// TcpConnector (resolve, time-outs, back-off and their log lines). With outConnectId a login text
// goes first on every new connection, before any data. Frames given while no connection is up
// (resolving, connecting, waiting) are dropped, never kept for the next connection.
// Owned by the ServerManager (shared pointer), registered under its format; main thread only.
#pragma once

#include "net/BaseOutputServer.h"
#include "net/ConnectingServer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

// The one connection to the consumer: writes the login text (if any) before anything else, then
// the feed under the write rule of TcpSession; what the consumer sends is read and dropped.
class TcpOutputConnectSession : public TcpSession {
  public:
    TcpOutputConnectSession(boost::asio::io_context& io, TcpConnector& connector, SharedBuffer loginText);

  protected:
    void onStart() override;
    void onStop() override;

  private:
    TcpConnector& connector;
    SharedBuffer loginText;  // null when there is none
};

class TcpOutputConnect : public ConnectingServer<BaseOutputServer> {
  public:
    TcpOutputConnect(boost::asio::io_context& io, std::string host, uint16_t port,
                     TcpConnector::Settings settings = TcpConnector::Settings::standard());

    // The text sent first on every connection (outConnectId); empty sends nothing.
    void setLoginText(const std::string& text);

    void send(const SharedBuffer& buffer) override;

  protected:
    std::shared_ptr<TcpSession> makeSession(TcpConnector& connector) override;

  private:
    SharedBuffer loginText;
};

}  // namespace vantrel
