// InputSerial: the input of inSerial: a receiver attached to a serial port. It opens the port,
// sets its line (speed, 8 data bits, one stop bit, no parity, flow control), reads the
// receiver's stream in chunks of at most 256 bytes into the Decoder of its one SerialSession,
// and after every open writes the SBS receiver login (the session's Decoder sends it) and then
// the start-up command text "#43-00\r\n#43-02\r\n". A line setting the port refuses is logged
// and the port is used all the same. When the port cannot be opened, or a read or write fails,
// the port is closed and opened again after the reconnect wait (10 s, no back-off); every open
// builds a new session, so format detection and the login start over.
//
// Log lines after the name: INFO " connected", ERROR " error open <reason>", ERROR
// " Can't set_option(<setting>) <reason>", INFO " disconnected" (a read or write failure),
// ERROR " write error <reason>", INFO " Reconnect in <s> seconds", ERROR " reconnect timer
// <reason>". Stop logs nothing.
//
// Owned by the ServerManager through a shared pointer; the pending read and timer wait hold one
// more. Main thread only.
#pragma once

#include "net/BaseInputServer.h"
#include "net/DecoderFeed.h"
#include "net/StreamSession.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

class FrameSink;
class InputSerial;

extern template class StreamSession<boost::asio::serial_port>;

// One open of the port: the Decoder (probing for SBS binary, with the SBS login and the port's
// speed) and the port's pending writes, under the write rule of every stream session
// (StreamSession); a failed write makes the input close and reopen the port. The writes belong
// to this open only: when the port closes they are dropped with the session, so the first bytes
// after a reopen are the new session's login frames. Its frames carry no id tag.
class SerialSession : public StreamSession<boost::asio::serial_port> {
  public:
    static constexpr size_t maxQueuedBytes = 64u << 10;
    static constexpr size_t maxQueuedBuffers = 1024;

    SerialSession(boost::asio::io_context& io, FrameSink& sink, InputSerial& owner, uint32_t baudRate);

    // Makes the Decoder and starts it, which queues the login frames.
    void start() override;
    // Once: stops the Decoder and drops the pending writes. Nothing is logged; a session that
    // stops by itself (an exception at its edge) tells its owner, which reopens the port.
    void stop() override;

    // One chunk read from the port. An exception stops this session.
    void feed(const uint8_t* data, size_t size) { decoder.feed(data, size); }

  private:
    boost::asio::serial_port& stream() override;
    void writeFailed(const boost::system::error_code& ec) override;

    InputSerial& owner;
    DecoderFeed decoder;
};

class InputSerial : public BaseInputServer {
  public:
    using FlowControl = boost::asio::serial_port_base::flow_control::type;

    static constexpr size_t readBufferSize = 256;
    // Written to the receiver after the login frames on every open.
    static constexpr const char* initCommands = "#43-00\r\n#43-02\r\n";
    // 10 s, or VANTREL_TEST_SERIAL_RECONNECT_SECONDS.
    static std::chrono::milliseconds defaultReconnectDelay();

    InputSerial(boost::asio::io_context& io, FrameSink& sink, std::string device, uint32_t baudRate,
                FlowControl flowControl, std::chrono::milliseconds reconnectDelay = defaultReconnectDelay());
    ~InputSerial() override;

    // Opens the port, or logs why not and waits to try again. Never throws for the port.
    void start() override;

    // The port the current session writes to.
    boost::asio::serial_port& port() { return serialPort; }
    // From the current session: a write failed (ERROR "<name> write error <reason>"), or the
    // session stopped by itself. The port is closed and opened again after the wait.
    void writeFailed(const SerialSession& from, const boost::system::error_code& ec);
    void sessionStopped(const SerialSession& from);

  protected:
    void onStop() override;

  private:
    std::shared_ptr<InputSerial> self();
    void open();
    void setLineOptions();
    void startRead();
    void handleRead(const std::shared_ptr<SerialSession>& reader, const boost::system::error_code& ec,
                    size_t size);
    // " disconnected", close the port and drop the session, then wait.
    void portFailed();
    void closePort();
    void scheduleReconnect();
    void handleReconnectTimer(const boost::system::error_code& ec);

    boost::asio::io_context& io;
    FrameSink& sink;
    std::string device;
    uint32_t baudRate;
    FlowControl flowControl;
    std::chrono::milliseconds reconnectDelay;
    boost::asio::serial_port serialPort;
    boost::asio::steady_timer timer;
    std::array<uint8_t, readBufferSize> readBuffer{};
    std::shared_ptr<SerialSession> session;
};

}  // namespace vantrel
