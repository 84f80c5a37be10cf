#include "http/ReplyBytes.h"

#include <algorithm>

namespace vantrel {

void ReplyBytes::append(std::string_view own) {
    if (own.empty()) {
        return;
    }
    // Joined to a run of own bytes still unwritten (a run being written is never touched: the
    // connection appends only to the bytes it has not handed to the socket).
    if (pieces_.empty() || pieces_.back().shared) {
        pieces_.emplace_back();
    }
    pieces_.back().own.append(own);
    size_ += own.size();
    ownBytes_ += own.size();
}

void ReplyBytes::append(SharedText shared) {
    if (!shared || shared->empty()) {
        return;
    }
    size_ += shared->size();
    pieces_.push_back({{}, std::move(shared)});
}

std::vector<boost::asio::const_buffer> ReplyBytes::buffers(size_t maxBuffers) const {
    std::vector<boost::asio::const_buffer> result;
    result.reserve(std::min(maxBuffers, pieces_.size()));
    size_t offset = frontOffset_;
    for (const Piece& piece : pieces_) {
        if (result.size() == maxBuffers) {
            break;
        }
        const std::string_view bytes = piece.bytes().substr(offset);
        result.emplace_back(bytes.data(), bytes.size());
        offset = 0;
    }
    return result;
}

void ReplyBytes::consume(size_t bytes) {
    size_ -= std::min(bytes, size_);
    while (bytes > 0 && !pieces_.empty()) {
        Piece& front = pieces_.front();
        const size_t left = front.bytes().size() - frontOffset_;
        const size_t taken = std::min(bytes, left);
        if (!front.shared) {
            ownBytes_ -= taken;
        }
        bytes -= taken;
        frontOffset_ += taken;
        if (frontOffset_ == front.bytes().size()) {
            pieces_.pop_front();
            frontOffset_ = 0;
        }
    }
}

}  // namespace vantrel
