// TcpInputSession: a TCP session that carries a receiver stream into the pipeline through its
// DecoderFeed: the Decoder is made at start (with the SBS probe and receiver login when asked:
// connections the server opens itself), gets every chunk read (large reads: up to 64 KiB while
// the feed fills the session's small buffer, see TcpSession) and is stopped when the session ends;
// getInputServer() gives the input whose id tags the frames. The concrete session hears of every
// chunk that carried a frame the pipeline took (onFrames) and tells its owner that it has ended
// (onClosed). Held by
// its owner (a listener or a connector) through a shared pointer; main thread only.
#pragma once

#include "net/BaseInputServer.h"
#include "net/DecoderFeed.h"
#include "net/TcpSession.h"

namespace vantrel {

class FrameSink;

class TcpInputSession : public TcpSession {
  public:
    TcpInputSession(boost::asio::io_context& io, FrameSink& sink, BaseInputServer& input, bool sbsLogin);

    BaseInputServer* getInputServer() const override { return &input; }

  protected:
    void onStart() override { decoder.start(); }
    void onRead(const uint8_t* data, size_t size) override {
        if (decoder.feed(data, size)) {
            onFrames();
        }
    }
    void onStop() override;
    // A chunk received has carried a frame that the pipeline took.
    virtual void onFrames() {}
    // After the decoder has stopped: the owner lets go of the session.
    virtual void onClosed() = 0;

  private:
    BaseInputServer& input;
    DecoderFeed decoder;
};

}  // namespace vantrel
