// TcpSession: the common body of every TCP session (accepted by a listener or opened by a
// connector, input or output). It owns the socket and carries, beside the write rule of every
// stream session (StreamSession), the rules every TCP session shares:
//   - start: onStart(), keep-alive, the first read (up to 1024 bytes into the session's own
//     buffer), INFO "<name> connected" (as the listener's ConnectionLog allows);
//   - every chunk read goes to onRead(); the peer's close or a read or write error stops the
//     session;
//   - a session that takes large reads (input sessions: a fast feed is handled in large chunks,
//     so that each consumer gets few, large writes) reads on at once, when a read filled its own
//     buffer, into one large buffer that every session of the thread shares (largeReadSize), so
//     that an idle session holds only its small buffer;
//   - stop: once; closes the socket, drops what is queued, INFO "<name> disconnected", onStop();
//   - completions after stop do nothing; operation-aborted completions are not logged;
//   - an exception in any of the session's handlers or hooks is logged at ERROR with the
//     session's name and stops this session only.
// A session is created closed (send does nothing) and is held by shared pointer: its owner keeps
// one, and every pending read, write or posted stop keeps another. Main thread only.
#pragma once

#include "net/StreamSession.h"
#include "net/WriteQueue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace vantrel {

extern template class StreamSession<boost::asio::ip::tcp::socket>;

class TcpSession : public StreamSession<boost::asio::ip::tcp::socket> {
  public:
    static constexpr size_t readSize = 1024;
    static constexpr size_t largeReadSize = 64u << 10;

    explicit TcpSession(boost::asio::io_context& io, size_t maxQueuedBytes = WriteQueue::defaultMaxBytes,
                        size_t maxQueuedBuffers = WriteQueue::defaultMaxBuffers);

    boost::asio::ip::tcp::socket& getSocket() { return socket; }
    // The peer's address as the listener read it when it accepted the session (unspecified when
    // it could not be read, and for a session the server opened).
    const boost::asio::ip::address& peerAddress() const { return peer; }
    void setPeerAddress(const boost::asio::ip::address& address) { peer = address; }

    void start() final;
    void stop() final;

  protected:
    // Before the first read, with the session open: make the decoder, send login frames.
    virtual void onStart() {}
    // One chunk received; the default discards it (outputs read only to notice the peer's close).
    virtual void onRead(const uint8_t* data, size_t size);
    // After the socket is closed and " disconnected" is logged: stop the decoder, tell the owner.
    virtual void onStop() {}

    // Reads on into the shared large buffer while reads fill the session's own; set before start().
    void setLargeReads(bool on) { largeReads = on; }

    // Runs body at the session's edge: an exception is logged at ERROR with the session's name
    // and stops this session.
    template <typename Body>
    void guard(Body&& body) noexcept {
        try {
            body();
        } catch (const std::exception& e) {
            fail(e.what());
        } catch (...) {
            fail("unknown exception");
        }
    }

  private:
    boost::asio::ip::tcp::socket& stream() override { return socket; }
    void writeFailed(const boost::system::error_code&) override { stop(); }
    std::shared_ptr<TcpSession> self();
    void startRead();
    void handleRead(const boost::system::error_code& ec, size_t size);
    // One read, without waiting, into the shared large buffer; what it gets goes to onRead().
    void readOn();
    void fail(const char* what) noexcept;

    boost::asio::ip::tcp::socket socket;
    boost::asio::ip::address peer;
    std::array<uint8_t, readSize> readBuffer{};
    bool largeReads = false;
};

}  // namespace vantrel
