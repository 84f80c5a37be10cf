/*
 * Keeps one serial device open as an input: open() sets the line options, makes a fresh
 * SerialSession whose decoder takes each chunk read, and sends the init commands. A failed open
 * logs the error and arms the timer; a failed read or write, or a session that stops itself, logs
 * " disconnected", closes the port and arms the timer to open again after reconnectDelay. Each
 * read carries the session it was started for, and callbacks from a session that is no longer
 * current change nothing.
 */
#include "net/InputSerial.h"

#include "core/Logger.h"
#include "core/TestSettings.h"

#include <boost/asio/error.hpp>

#include <exception>
#include <utility>

namespace vantrel {

namespace {

constexpr uint32_t reconnectSeconds = 10;

// Sets one line option; a refusal is logged and the port is used all the same.
template <typename Option>
void setLineOption(boost::asio::serial_port& port, const Option& option, const std::string& name,
                   const char* failureText) {
    // A refused option is not fatal; since the line joins name, failureText and the error, each
    // failureText begins and ends with a space.
    boost::system::error_code ec;
    port.set_option(option, ec);
    if (ec) {
        logError(name + failureText + ec.message());
    }
}

}  // namespace

SerialSession::SerialSession(boost::asio::io_context& io, FrameSink& sink, InputSerial& owner,
                             uint32_t baudRate)
    : StreamSession(io, maxQueuedBytes, maxQueuedBuffers), owner(owner), decoder(io, sink, *this) {
    // Serial sessions always log in and pass the baud rate, so a nonzero one adds the baud frame
    // after the login.
    decoder.setSbsLogin(true, baudRate);
    setLineLog(owner.lineLog());
}

void SerialSession::start() {
    closed = false;
    decoder.start();
}

void SerialSession::stop() {
    if (closed) {
        return;
    }
    closed = true;
    // The owner drops its reference in sessionStopped(): stay alive until this call returns.
    const auto keepAlive = shared_from_this();
    decoder.stop();
    dropQueued();
    // When the decoder stopped the session, it is still current and the owner reconnects; when
    // closePort stopped it, session was already moved out and this call returns at once.
    owner.sessionStopped(*this);
}

boost::asio::serial_port& SerialSession::stream() {
    return owner.port();
}

void SerialSession::writeFailed(const boost::system::error_code& ec) {
    owner.writeFailed(*this, ec);
}

std::chrono::milliseconds InputSerial::defaultReconnectDelay() {
    return std::chrono::seconds(testSetting("SERIAL_RECONNECT_SECONDS", reconnectSeconds));
}

InputSerial::InputSerial(boost::asio::io_context& io, FrameSink& sink, std::string device, uint32_t baudRate,
                         FlowControl flowControl, std::chrono::milliseconds reconnectDelay)
    : io(io),
      sink(sink),
      device(std::move(device)),
      baudRate(baudRate),
      flowControl(flowControl),
      reconnectDelay(reconnectDelay),
      serialPort(io),
      timer(io) {}

InputSerial::~InputSerial() {
    closePort();
}

std::shared_ptr<InputSerial> InputSerial::self() {
    // Handlers capture this pointer, which keeps the input alive until each of them has run.
    return std::static_pointer_cast<InputSerial>(shared_from_this());
}

void InputSerial::start() {
    open();
}

void InputSerial::open() {
    try {
        boost::system::error_code ec;
        serialPort.open(device, ec);
        if (ec) {
            logError(name + " error open " + ec.message());
            // A device that cannot be opened is not fatal: it is tried again after the delay.
            scheduleReconnect();
            return;
        }
        setLineOptions();
        // A new session for each open; it is started before the first read, because feed takes
        // nothing before start().
        session = std::make_shared<SerialSession>(io, sink, *this, baudRate);
        session->setName(name);
        session->start();
        Logger::log(LOG_INFO, name + " connected");
        startRead();
        // Built once and shared by the sessions of every later open.
        static const SharedBuffer commands = toBuffer(initCommands);
        session->send(commands);
    } catch (const std::exception& e) {
        logError(name + " " + e.what());
        closePort();
        scheduleReconnect();
    }
}

void InputSerial::setLineOptions() {
    using Base = boost::asio::serial_port_base;
    setLineOption(serialPort, Base::baud_rate(baudRate), name, " Can't set_option(baudRate) ");
    setLineOption(serialPort, Base::character_size(8), name, " Can't set_option(character_size) ");
    setLineOption(serialPort, Base::stop_bits(Base::stop_bits::one), name, " Can't set_option(stop_bits) ");
    setLineOption(serialPort, Base::parity(Base::parity::none), name, " Can't set_option(parity) ");
    setLineOption(serialPort, Base::flow_control(flowControl), name, " Can't set_option(flow_control) ");
}

void InputSerial::startRead() {
    serialPort.async_read_some(
        boost::asio::buffer(readBuffer),
        [self = self(), reader = session](const boost::system::error_code& ec, size_t size) {
            self->handleRead(reader, ec, size);
        });
}

void InputSerial::handleRead(const std::shared_ptr<SerialSession>& reader,
                             const boost::system::error_code& ec, size_t size) {
    // A read of an earlier open (cancelled by its close) changes nothing.
    if (stopped || reader != session) {
        return;
    }
    if (ec) {
        portFailed();
        return;
    }
    // Feeding may stop the session (a decoder failure ends in closePort), so the next read starts
    // only while it is still current.
    reader->feed(readBuffer.data(), size);
    if (reader == session) {
        startRead();
    }
}

void InputSerial::writeFailed(const SerialSession& from, const boost::system::error_code& ec) {
    // Only the current session's failures count; a write failure from a closed session changes
    // nothing.
    if (stopped || session.get() != &from) {
        return;
    }
    logError(name + " write error " + ec.message());
    portFailed();
}

void InputSerial::sessionStopped(const SerialSession& from) {
    if (stopped || session.get() != &from) {
        return;
    }
    portFailed();
}

void InputSerial::portFailed() {
    Logger::log(LOG_INFO, name + " disconnected");
    closePort();
    scheduleReconnect();
}

void InputSerial::closePort() {
    boost::system::error_code ignored;
    serialPort.close(ignored);
    if (session) {
        // Moved out first, so the session's stop, calling back sessionStopped, no longer matches
        // and starts no second reconnect.
        const auto closing = std::move(session);
        closing->stop();
    }
}

void InputSerial::scheduleReconnect() {
    // Truncated to whole seconds for the log: a delay of 1500 ms reads "1 seconds".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(reconnectDelay).count();
    Logger::log(LOG_INFO, name + " Reconnect in " + std::to_string(seconds) + " seconds");
    // Re-arming cancels any wait still pending, so at most one reopen is queued.
    timer.expires_after(reconnectDelay);
    timer.async_wait(
        [self = self()](const boost::system::error_code& ec) { self->handleReconnectTimer(ec); });
}

void InputSerial::handleReconnectTimer(const boost::system::error_code& ec) {
    if (stopped || ec == boost::asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        logError(name + " reconnect timer " + ec.message());
        scheduleReconnect();
        return;
    }
    open();
}

void InputSerial::onStop() {
    // stopped is already set here; the cancelled wait ends with operation_aborted, and closing the
    // port ends the session.
    timer.cancel();
    closePort();
}

}  // namespace vantrel
