// ConnectingServer: an input or output (Server is BaseInputServer or BaseOutputServer) that
// opens its one TCP connection itself and keeps it open through a TCP connector (the listening
// ones are AcceptingServer's): start() begins the first attempt
// under the object's name, stop() and the destructor end every activity. The concrete connector
// makes the session of each attempt (TcpConnector::Client::makeSession).
// Held by the ServerManager through a shared pointer; main thread only.
#pragma once

#include "net/TcpConnector.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

template <typename Server>
class ConnectingServer : public Server, protected TcpConnector::Client {
  public:
    ConnectingServer(boost::asio::io_context& io, std::string host, uint16_t port,
                     TcpConnector::Settings settings)
        : io(io),
          connector(std::make_shared<TcpConnector>(io, static_cast<TcpConnector::Client&>(*this),
                                                   std::move(host), port, std::move(settings))) {}
    ~ConnectingServer() override { connector->stop(); }

    void start() override { connector->start(this->name); }

    // The started session, or null while resolving, connecting or waiting.
    TcpSession* connectedSession() const { return connector->connectedSession(); }

  protected:
    void onStop() override { connector->stop(); }

    boost::asio::io_context& io;

  private:
    std::shared_ptr<TcpConnector> connector;
};

}  // namespace vantrel
