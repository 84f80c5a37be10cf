// TcpInputSession: a TCP session that carries a receiver stream into the pipeline. At start it
// makes its own Decoder (with the SBS probe and receiver login when asked: connections the server
// opens itself), feeds it every chunk read (up to 64 KiB: a fast feed is handled in large chunks,
// so that each consumer gets few, large writes) and stops it when the session ends; getInputServer()
// gives the Decoder the input whose id tags the frames. The concrete session tells its owner that
// it has ended (onClosed).
// Held by its owner (a listener or a connector) through a shared pointer; main thread only.
#pragma once

#include "net/BaseInputServer.h"
#include "net/TcpSession.h"
#include "pipeline/Decoder.h"

#include <memory>

namespace vantrel {

class TcpInputSession : public TcpSession {
  public:
    static constexpr size_t readSize = 64u << 10;

    TcpInputSession(boost::asio::io_context& io, FrameSink& sink, BaseInputServer& input, bool sbsLogin);

    BaseInputServer* getInputServer() const override { return &input; }

  protected:
    void onStart() override;
    void onRead(const uint8_t* data, size_t size) override;
    void onStop() override;
    // After the decoder has stopped: the owner lets go of the session.
    virtual void onClosed() = 0;

  private:
    boost::asio::io_context& io;
    FrameSink& sink;
    BaseInputServer& input;
    bool sbsLogin;
    std::shared_ptr<Decoder> decoder;
};

}  // namespace vantrel
