// TcpInputConnect: the input of inConnect and inConnectId: the server connects to a receiver or
// feed server and reads its stream through one TcpInputConnectSession with its own Decoder,
// keeping the connection up through its TcpConnector (resolve, time-outs, back-off and their log
// lines). Because the server opens these connections to receivers, the Decoder also probes for
// SBS binary and sends the SBS receiver login on every new connection. With an id, every frame
// of the connection carries it.
// Owned by the ServerManager (shared pointer); main thread only.
#pragma once

#include "net/BaseInputServer.h"
#include "net/ConnectingServer.h"
#include "net/TcpInputSession.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

// The one connection to the receiver: a decoding session that tells its connector when it ends.
class TcpInputConnectSession : public TcpInputSession {
  public:
    TcpInputConnectSession(boost::asio::io_context& io, FrameSink& sink, BaseInputServer& input,
                           TcpConnector& connector);

  protected:
    void onClosed() override;

  private:
    TcpConnector& connector;
};

class TcpInputConnect : public ConnectingServer<BaseInputServer> {
  public:
    TcpInputConnect(boost::asio::io_context& io, FrameSink& sink, std::string host, uint16_t port,
                    TcpConnector::Settings settings = TcpConnector::Settings::standard());

  protected:
    std::shared_ptr<TcpSession> makeSession(TcpConnector& connector) override;

  private:
    FrameSink& sink;
};

}  // namespace vantrel
