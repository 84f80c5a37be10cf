#include "net/TcpSession.h"

#include "core/Logger.h"
#include "net/TcpSocketSetup.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace vantrel {

TcpSession::TcpSession(boost::asio::io_context& io, size_t maxQueuedBytes, size_t maxQueuedBuffers)
    : socket(io), queue(maxQueuedBytes, maxQueuedBuffers) {}

std::shared_ptr<TcpSession> TcpSession::self() {
    return std::static_pointer_cast<TcpSession>(shared_from_this());
}

void TcpSession::start() {
    closed = false;
    guard([this] {
        onStart();
        if (closed) {
            return;
        }
        setKeepAlive(socket);
        startRead();
        Logger::log(LOG_INFO, name + " connected");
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
    queue.dropQueued();
    Logger::log(LOG_INFO, name + " disconnected");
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
        if (!closed) {
            startRead();
        }
    });
}

void TcpSession::write(const SharedBuffer& buffer) {
    if (closed || !buffer || buffer->empty()) {
        return;
    }
    switch (queue.push(buffer)) {
        case WriteQueue::Push::startWrite:
            // Started once the current handler is done, so that the frames it still produces
            // leave in the same write.
            boost::asio::post(socket.get_executor(), [self = self()] {
                if (!self->closed && !self->queue.writing() && self->queue.pendingBuffers() != 0) {
                    self->startWrite();
                }
            });
            break;
        case WriteQueue::Push::overflow:
            postFailure("output queue overflow");
            break;
        case WriteQueue::Push::queued:
        case WriteQueue::Push::refused:
            break;
    }
}

void TcpSession::startWrite() {
    try {
        // The whole batch in one system call when the socket takes it (Asio's own rule hands it
        // at most 64 KiB per call).
        const auto wholeBatch = [](const boost::system::error_code& ec, size_t) -> size_t {
            return ec ? 0 : WriteQueue::maxBatchBytes;
        };
        boost::asio::async_write(
            socket, queue.takeBatch(), wholeBatch,
            [self = self()](const boost::system::error_code& ec, size_t) { self->handleWrite(ec); });
    } catch (const std::exception& e) {
        // The batch is taken but no write carries it: the session cannot go on.
        postFailure(e.what());
    }
}

void TcpSession::handleWrite(const boost::system::error_code& ec) {
    const bool more = queue.finishBatch();
    if (closed || ec == boost::asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        stop();
        return;
    }
    if (more) {
        startWrite();
    }
}

void TcpSession::postFailure(std::string text) {
    boost::asio::post(socket.get_executor(), [self = self(), text = std::move(text)] {
        if (self->closed) {
            return;
        }
        logError(self->name + " " + text);
        self->stop();
    });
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
