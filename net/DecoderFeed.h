// DecoderFeed: the receiving side that every input session shares (TCP, serial and UDP): the
// session's Decoder, made when the session starts and dropped when it stops, and the feed of
// every chunk the session receives into it. An exception while a chunk is decoded is caught at
// the session's edge: ERROR "<name> <what>", and that session stops; the others go on.
// Owned by its session, which it refers to as the Decoder's SessionLink; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace vantrel {

class Decoder;
class FrameSink;
class SessionLink;

class DecoderFeed {
  public:
    DecoderFeed(boost::asio::io_context& io, FrameSink& sink, SessionLink& session);
    ~DecoderFeed();
    DecoderFeed(const DecoderFeed&) = delete;
    DecoderFeed& operator=(const DecoderFeed&) = delete;

    // The receiver logs in: SBS binary takes part in detection and the login is sent at start,
    // followed by the baud frame when baudRate is not 0 (serial ports). Set before start().
    void setSbsLogin(bool on, uint32_t baudRate = 0) {
        sbsLogin = on;
        sbsBaudRate = baudRate;
    }

    // Makes and starts the Decoder (which sends the login, when set, through the session).
    void start();
    // One received chunk; nothing before start() or after stop(). True when the sink took a frame
    // of it (one that passed its checks).
    bool feed(const uint8_t* data, size_t size) noexcept;
    // Stops and drops the Decoder.
    void stop();

  private:
    void fail(const char* what) noexcept;

    boost::asio::io_context& io;
    FrameSink& sink;
    SessionLink& session;
    bool sbsLogin = false;
    uint32_t sbsBaudRate = 0;
    std::shared_ptr<Decoder> decoder;
};

}  // namespace vantrel
