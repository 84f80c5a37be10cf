// TcpOutputListenSbs: the output of outServer with the format sbs10001. The port plays an SBS-3
// receiver towards software written for one: a client sends the receiver's login request, gets
// the login answer of an SBS-3 device, and from then on receives the feed as SBS binary frames.
// It is an output listener (AcceptingOutput) with a session class of its own.
//
// TcpOutputListenSbsSession, one per client, parses what the client sends (SBS binary frames,
// SbsFrame.h; the check bytes are read but not checked) and answers every message:
//   - a login request (type 0x17): INFO "<name> SBS-3 LOGIN" (as the listener's line log allows:
//     a few a minute for all its clients, then a count), then the login answer (type 0x26,
//     35 bytes: the request's first payload byte, the device's serial number, model "SBS-3",
//     firmware, FPGA and user-interface versions) and the message 0x2C 0x80; the client is then
//     logged in for the rest of the connection. Every request is answered, also a repeated one;
//   - any other message: the acknowledgement 0x20, the message's first payload byte, 0x00.
// A message without a payload byte is answered with 0 in its place. The feed reaches a client
// only once it is logged in, always after its answer. Answers go through the session's bounded
// output queue like the feed. A message that fills the 1024-byte buffer logs
// ERROR "<name> too big SBS message" (as the listener's line log allows) and parsing starts over.
//
// Owned by the ServerManager (shared pointer), registered under sbs10001; its sessions hold a
// plain reference to it. Main thread only.
#pragma once

#include "net/AcceptingOutput.h"
#include "net/TcpSession.h"
#include "pipeline/SbsFrame.h"

namespace vantrel {

class TcpOutputListenSbsSession : public TcpSession {
  public:
    // The listener as its sessions see it: valid while the listener is being destroyed too.
    using Owner = AcceptingServer<BaseOutputServer, TcpOutputListenSbsSession>;

    TcpOutputListenSbsSession(boost::asio::io_context& io, Owner& owner);

    // The feed: written once the client has logged in, dropped before.
    void send(const SharedBuffer& buffer) override;

  protected:
    void onRead(const uint8_t* data, size_t size) override;
    void onStop() override;

  private:
    void handleSbsMessage();
    // Frames the message (type byte first) and queues it for the client.
    void sendSbsMessage(const uint8_t* message, size_t length);

    Owner& owner;
    SbsFrameParser parser;
    bool loggedIn = false;
};

class TcpOutputListenSbs : public AcceptingOutput<TcpOutputListenSbsSession> {
  public:
    using AcceptingOutput::AcceptingOutput;
};

}  // namespace vantrel
