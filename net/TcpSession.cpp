/*
 * Runs one TCP session's life. start() runs onStart() under guard, then turns on keep-alive and
 * starts the read loop. Each read completion hands its bytes to onRead() and re-arms the read
 * while the session is open; a large-read session also drains the socket, without waiting, into a
 * shared large buffer. stop() closes only once and then runs onStop(). An exception at these edges
 * goes through fail(), which logs it and stops the session.
 */
#include "net/TcpSession.h"

#include "core/Logger.h"
#include "net/TcpSocketSetup.h"

#include <boost/asio/error.hpp>

#include <vector>

namespace vantrel {

TcpSession::TcpSession(boost::asio::io_context& io, size_t maxQueuedBytes, size_t maxQueuedBuffers)
    : StreamSession(io, maxQueuedBytes, maxQueuedBuffers), socket(io) {}

std::shared_ptr<TcpSession> TcpSession::self() {
    return std::static_pointer_cast<TcpSession>(shared_from_this());
}

void TcpSession::start() {
    // Cleared first so that onStart() may itself stop the session; the check after it then skips
    // the socket set-up and the first read.
    closed = false;
    guard([this] {
        onStart();
        if (closed) {
            return;
        }
        setKeepAlive(socket);
        if (largeReads) {
            socket.non_blocking(true);  // readOn() must never wait
        }
        startRead();
        logConnected();
    });
}

void TcpSession::stop() {
    if (closed) {
        return;
    }
    closed = true;
    // The owner may drop its reference in onStop(); stay alive until this call returns.
    const auto keepAlive = weak_from_this().lock();
    boost::system::error_code ignored;
    socket.close(ignored);
    dropQueued();
    logDisconnected();
    guard([this] { onStop(); });
}

void TcpSession::onRead(const uint8_t*, size_t) {}

void TcpSession::startRead() {
    socket.async_read_some(
        boost::asio::buffer(readBuffer),
        [self = self()](const boost::system::error_code& ec, size_t size) { self->handleRead(ec, size); });
}

void TcpSession::handleRead(const boost::system::error_code& ec, size_t size) {
    if (closed || ec == boost::asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        stop();
        return;
    }
    guard([this, size] {
        onRead(readBuffer.data(), size);
        // Only a read that filled all 1024 bytes of the session's own buffer hints that more is
        // waiting; readOn() then takes up to 64 KiB at once.
        if (largeReads && size == readBuffer.size() && !closed) {
            readOn();
        }
        if (!closed) {
            startRead();
        }
    });
}

void TcpSession::readOn() {
    // Main thread only in the program; tests may run sessions on threads of their own.
    static thread_local std::vector<uint8_t> largeBuffer(largeReadSize);
    boost::system::error_code ec;
    const size_t size = socket.read_some(boost::asio::buffer(largeBuffer), ec);
    // Nothing more was waiting, which is not an error: the next asynchronous read picks up later
    // data.
    if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) {
        return;
    }
    if (ec) {
        stop();
        return;
    }
    onRead(largeBuffer.data(), size);
}

void TcpSession::fail(const char* what) noexcept {
    try {
        logError(name + " " + what);
        stop();
    } catch (...) {
        closed = true;  // out of memory while stopping: at least accept nothing more
    }
}

}  // namespace vantrel
