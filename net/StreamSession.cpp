#include "net/StreamSession.h"

#include "core/Logger.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/write.hpp>

namespace vantrel {

template <typename Stream>
StreamSession<Stream>::StreamSession(boost::asio::io_context& io, size_t maxQueuedBytes,
                                     size_t maxQueuedBuffers)
    : io(io), queue(maxQueuedBytes, maxQueuedBuffers) {}

template <typename Stream>
std::shared_ptr<StreamSession<Stream>> StreamSession<Stream>::self() {
    return std::static_pointer_cast<StreamSession>(shared_from_this());
}

template <typename Stream>
void StreamSession<Stream>::write(const SharedBuffer& buffer) {
    if (closed || !buffer || buffer->empty()) {
        return;
    }
    switch (queue.push(buffer)) {
        case WriteQueue::Push::startWrite:
            // Started once the current handler is done, so that the frames it still produces
            // leave in the same write.
            boost::asio::post(io, [self = self()] {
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

template <typename Stream>
void StreamSession<Stream>::startWrite() {
    try {
        // The whole batch in one system call when the stream takes it (Asio's own rule hands it
        // at most 64 KiB per call).
        const auto wholeBatch = [](const boost::system::error_code& ec, size_t) -> size_t {
            return ec ? 0 : WriteQueue::maxBatchBytes;
        };
        boost::asio::async_write(
            stream(), queue.takeBatch(), wholeBatch,
            [self = self()](const boost::system::error_code& ec, size_t) { self->handleWrite(ec); });
    } catch (const std::exception& e) {
        // The batch is taken but no write carries it: the session cannot go on.
        postFailure(e.what());
    }
}

template <typename Stream>
void StreamSession<Stream>::handleWrite(const boost::system::error_code& ec) {
    const bool more = queue.finishBatch();
    if (closed || ec == boost::asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        writeFailed(ec);
        return;
    }
    if (more) {
        startWrite();
    }
}

template <typename Stream>
void StreamSession<Stream>::postFailure(std::string text) {
    boost::asio::post(io, [self = self(), text = std::move(text)] {
        if (self->closed) {
            return;
        }
        logError(self->name + " " + text);
        self->stop();
    });
}

template class StreamSession<boost::asio::ip::tcp::socket>;
template class StreamSession<boost::asio::serial_port>;

}  // namespace vantrel
