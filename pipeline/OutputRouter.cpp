/*
 * Routes each frame to the outputs of every format. route() encodes once per encoding, writing
 * straight into the first pending block that takes the frame; deliver() then appends those bytes
 * to the route's other block and builds one buffer for the single-frame outputs. Any write to a
 * block posts a single flush through io, which sends each block to its block-taking outputs and
 * counts the handler's routed bytes in one statistics call. A block that reaches blockBytes is
 * sent at the end of route(), once every format has used the shared encodings. stop() counts the
 * routed bytes, stops the outputs and resets every route, keeping only its format row.
 */
#include "pipeline/OutputRouter.h"

#include "core/Logger.h"
#include "pipeline/ModesData.h"
#include "pipeline/MsgLineWriter.h"
#include "pipeline/StatisticsSink.h"

#include <boost/asio/post.hpp>

namespace vantrel {

namespace {

// The Beast null frame: a Mode A/C frame with zero timestamp, signal level and reply.
const SharedBuffer& beastKeepaliveFrame() {
    // Only the first two bytes are given and the other nine are zero-initialised; the buffer is
    // built once, so every keepalive reuses the same frame.
    static const uint8_t bytes[11] = {0x1A, 0x31};
    static const SharedBuffer frame = toBuffer(bytes, bytes + sizeof bytes);
    return frame;
}

}  // namespace

OutputRouter::OutputRouter(boost::asio::io_context& io, std::chrono::milliseconds keepalivePeriod)
    : io(io), keepaliveTimer(io), keepalivePeriod(keepalivePeriod) {
    // Each route keeps its row of the format table, indexed by the enum's value; stop() puts it
    // back after wiping the route.
    for (size_t index = 0; index < routes.size(); ++index) {
        routes[index].format = findFormat(static_cast<MessageFormat>(index));
    }
}

void OutputRouter::addOutput(MessageFormat format, std::shared_ptr<FeedOutput> output) {
    const auto index = static_cast<size_t>(format);
    // A format value past the table is dropped without a word, and that output is never started or
    // stopped.
    if (index >= routes.size()) {
        return;
    }
    Route& route = routes[index];
    // A single-frame output only sets the flag; any other output marks the one block it reads
    // (mlat outputs the mlatOnly block), so a block is filled only when some output will read it.
    if (output->takesSingleFrames()) {
        route.hasSingleFrameOutputs = true;
    } else {
        route.takesBlock[output->isMlat() ? mlatOnly : everyFrame] = true;
    }
    route.outputs.push_back(std::move(output));
}

size_t OutputRouter::outputCount(MessageFormat format) const {
    const auto index = static_cast<size_t>(format);
    return index < routes.size() ? routes[index].outputs.size() : 0;
}

void OutputRouter::startOutputs() {
    for (const Route& route : routes) {
        for (const auto& output : route.outputs) {
            output->start();
        }
    }
}

void OutputRouter::stop() {
    // The pending blocks are not sent; only the bytes already routed are counted before the reset
    // below discards everything.
    countRoutedBytes();
    for (Route& route : routes) {
        for (const auto& output : route.outputs) {
            output->stop();
        }
        // What is still pending goes nowhere.
        const FormatInfo* format = route.format;
        // Resetting the whole Route drops outputs, flags and pending blocks in one step; the
        // format row is saved first because only the constructor sets it otherwise.
        route = Route();
        route.format = format;
    }
    // A wait that already completed before the cancel still runs its handler; with the flag
    // cleared, that handler sends nothing on the emptied route and does not re-arm.
    keepaliveRunning = false;
    keepaliveTimer.cancel();
}

void OutputRouter::startKeepalive() {
    keepaliveRunning = true;
    armKeepalive();
}

void OutputRouter::armKeepalive() {
    if (!keepaliveRunning) {
        return;
    }
    try {
        // Each wait is armed only after the previous one fired and its frame went out; a timer
        // error logs once and ends the cycle.
        keepaliveTimer.expires_after(keepalivePeriod);
        keepaliveTimer.async_wait([this](const boost::system::error_code& ec) {
            if (ec == boost::asio::error::operation_aborted) {
                return;  // stop() cancelled it; the router may be gone
            }
            sendKeepalive();
            armKeepalive();
        });
    } catch (const boost::system::system_error&) {
        logError("unable to set BEAST keepalive timer - no keepalive");
    }
}

void OutputRouter::sendKeepalive() {
    Route& route = routes[static_cast<size_t>(MessageFormat::beast)];
    // With no beast outputs, nothing is sent and nothing is counted.
    if (route.outputs.empty()) {
        return;
    }
    const SharedBuffer& frame = beastKeepaliveFrame();
    // Counted at once, one frame per output, mlat outputs included: three beast outputs add 3 × 11
    // = 33 bytes.
    countOutputBytes(frame->size() * route.outputs.size());
    // Through the blocks, so that it never overtakes a frame.
    deliver(route, Bytes(frame->data(), frame->size()), nullptr, true, frame);
}

void OutputRouter::route(const ModesMessage& message, const ModesData& data) {
    // The bytes of each encoding made for this frame: formats of one encoding share them.
    std::array<Bytes, outputEncodingCount> encoded{};
    uint64_t handedOut = 0;  // counted once for the frame: one call, not one per output
    for (Route& route : routes) {
        if (route.outputs.empty()) {
            continue;
        }
        const FormatInfo& format = *route.format;
        if (!format.gathered) {
            continue;  // fatsv outputs get only the FATSV lines
        }
        // An empty span means this encoding is not yet made for this frame, or it was made into
        // frameBytes, which is never remembered.
        Bytes bytes = encoded[static_cast<size_t>(format.encoding)];
        const ByteBuffer* holder = nullptr;
        if (bytes.empty()) {
            // Written in place, into the first block that takes the frame.
            ByteBuffer& out = encodingTarget(route, message.mlat);
            const size_t size = appendEncoded(message, data, format.encoding, out);
            // appendEncoded returns the count appended, so the frame is the last size bytes of
            // out; earlier frames in the block stay in front.
            bytes = Bytes(out.data() + out.size() - size, size);
            // deliver skips the block named by holder, so the bytes are not appended to it a
            // second time.
            holder = &out;
            if (&out != &frameBytes) {  // frameBytes serves the next format that needs it
                encoded[static_cast<size_t>(format.encoding)] = bytes;
            }
        }
        // Still empty after encoding means the format has no form for this frame, such as a msg
        // line with no writer; its outputs get nothing and nothing is counted.
        if (bytes.empty()) {
            if (Logger::enabled(LOG_DEBUG)) {
                Logger::log(
                    LOG_DEBUG,
                    std::string("ServerManager::passMessageToOutputs(): unable to get message of type ") +
                        format.name);
            }
            continue;
        }
        // Counted for every output of the format, those that skip the frame included.
        handedOut += bytes.size() * route.outputs.size();
        deliver(route, bytes, holder, message.mlat);
    }
    if (handedOut != 0 && statistics) {
        // Counted with the handler's other frames, when the flush runs.
        routedBytes += handedOut;
        // Routes whose outputs take only single frames never reach pendingBlock, so the flush that
        // counts these bytes is posted here.
        postFlush();
    }
    // Only now: the bytes of one format may serve the next.
    for (Route& route : routes) {
        // With blockBytes at 262144, a block of that size is sent within this handler rather than
        // at the posted flush.
        if (route.pending[everyFrame].size() >= blockBytes || route.pending[mlatOnly].size() >= blockBytes) {
            flushRoute(route);
        }
    }
}

ByteBuffer& OutputRouter::encodingTarget(Route& route, bool mlat) {
    // everyFrame comes first because it takes every frame; a non-mlat frame on a route with only
    // an mlat block lands in frameBytes, and deliver then appends it to no block.
    if (route.takesBlock[everyFrame]) {
        return pendingBlock(route, everyFrame);
    }
    if (mlat && route.takesBlock[mlatOnly]) {
        return pendingBlock(route, mlatOnly);
    }
    // Cleared because appendEncoded appends; a span into it lasts only until the next format
    // writes here.
    frameBytes.clear();
    return frameBytes;
}

ByteBuffer& OutputRouter::pendingBlock(Route& route, Variant variant) {
    ByteBuffer& block = route.pending[variant];
    // Reserved with blockRoom to spare, so a frame crossing blockBytes usually fits without
    // reallocating; a block moved out by flushRoute reserves again on its next use.
    if (block.capacity() < blockBytes) {
        block.reserve(blockBytes + blockRoom);
    }
    postFlush();
    return block;
}

void OutputRouter::postFlush() {
    // flushPosted keeps one flush queued at a time; flush() clears it first, so writes made during
    // the flush post the next one.
    if (!flushPosted) {
        flushPosted = true;
        // The posted call runs after the current handler returns and captures this, so the router
        // must outlive it.
        boost::asio::post(io, [this] { flush(); });
    }
}

void OutputRouter::deliver(Route& route, Bytes bytes, const ByteBuffer* holder, bool mlat,
                           const SharedBuffer& single) {
    for (const Variant variant : {everyFrame, mlatOnly}) {
        // A block is skipped when no output reads it, when it is the mlat block and the frame is
        // not mlat, or when the frame was encoded straight into it.
        if (!route.takesBlock[variant] || (variant == mlatOnly && !mlat) ||
            &route.pending[variant] == holder) {
            continue;
        }
        ByteBuffer& block = pendingBlock(route, variant);
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    if (!route.hasSingleFrameOutputs) {
        return;
    }
    // One buffer per frame is shared by all of the route's single-frame outputs; the keepalive
    // passes its static frame, so nothing new is built for it.
    const SharedBuffer buffer = single ? single : toBuffer(bytes.data(), bytes.data() + bytes.size());
    for (const auto& output : route.outputs) {
        // Single-frame mlat outputs get only mlat frames; the others get every frame.
        if (output->takesSingleFrames() && (mlat || !output->isMlat())) {
            sendGuarded(*output, buffer);
        }
    }
}

void OutputRouter::flush() {
    // Cleared first so that blocks filled by sends during this flush, or by the next handler, post
    // a new one.
    flushPosted = false;
    countRoutedBytes();
    for (Route& route : routes) {
        // Send failures are already caught in sendGuarded; any other exception drops only this
        // route's pending blocks, and later routes still flush.
        try {
            flushRoute(route);
        } catch (const std::exception& e) {
            logError(std::string("ServerManager::flush(): block dropped: ") + e.what());
            route.pending = {};
        }
    }
}

void OutputRouter::flushRoute(Route& route) {
    std::array<SharedBuffer, 2> blocks;
    for (const Variant variant : {everyFrame, mlatOnly}) {
        ByteBuffer& block = route.pending[variant];
        // With blockBytes at 262144, a block of 131072 bytes or more is moved out whole; a
        // 1000-byte block is copied into a 1000-byte buffer and keeps its 263168-byte room.
        if (block.size() >= blockBytes / 2) {
            // Sent as it is: it fills at least half of its room, so a consumer's queue holds at
            // most twice what it counts.
            blocks[variant] = std::make_shared<const ByteBuffer>(std::move(block));
            // Reassigned so the block is surely empty; the next pendingBlock reserves its room
            // again.
            block = ByteBuffer();
        } else if (!block.empty()) {
            // A copy of its own size; the room stays for the next block.
            blocks[variant] = toBuffer(block.data(), block.data() + block.size());
            block.clear();
        }
    }
    if (!blocks[everyFrame] && !blocks[mlatOnly]) {
        return;
    }
    for (const auto& output : route.outputs) {
        // Each block-taking output gets the block of its own variant; single-frame outputs were
        // already served in deliver.
        const SharedBuffer& block = blocks[output->isMlat() ? mlatOnly : everyFrame];
        if (block && !output->takesSingleFrames()) {
            sendGuarded(*output, block);
        }
    }
}

void OutputRouter::sendGuarded(FeedOutput& output, const SharedBuffer& buffer) {
    // Each send is guarded on its own, so one throwing output does not stop the rest of the loop.
    try {
        output.send(buffer);
    } catch (const std::exception& e) {
        logError("ServerManager: " + output.getName() + " send failed: " + e.what());
    } catch (...) {
        logError("ServerManager: " + output.getName() + " send failed: unknown exception");
    }
}

size_t OutputRouter::appendMessageOfType(const ModesMessage& message, const ModesData& data,
                                         MessageFormat format, ByteBuffer& out) {
    return appendEncoded(message, data, encodingOf(format), out);
}

size_t OutputRouter::appendEncoded(const ModesMessage& message, const ModesData& data,
                                   OutputEncoding encoding, ByteBuffer& out) {
    // Every encoding except msgLine comes from the message itself.
    if (encoding != OutputEncoding::msgLine) {
        return message.appendEncoded(encoding, out);
    }
    const size_t before = out.size();
    // A frame that arrived as a msg text line goes out as received, with "\r\n" added.
    if (message.format == MessageFormat::msg) {
        out.insert(out.end(), message.data.begin(), message.data.end());
        out.push_back('\r');
        out.push_back('\n');
    } else if (!message.synthesized && data.receiveTime != 0 && msgWriter &&
               msgWriter->writeMessage(msgLine, data)) {
        // A synthesized frame's line already went out as the text frame it was made from.
        out.insert(out.end(), msgLine.begin(), msgLine.end());
    }
    // Zero means no form; route() and getMessageOfType both read it that way.
    return out.size() - before;
}

SharedBuffer OutputRouter::getMessageOfType(const ModesMessage& message, const ModesData& data,
                                            MessageFormat format) {
    auto buffer = std::make_shared<ByteBuffer>();
    // An empty result gives null rather than an empty buffer.
    if (appendMessageOfType(message, data, format, *buffer) == 0) {
        return nullptr;
    }
    return buffer;
}

void OutputRouter::sendFatsv(std::string_view line) {
    for (const auto& output : routes[static_cast<size_t>(MessageFormat::fatsv)].outputs) {
        // Each output gets its own buffer, counted at once and not gathered: a 40-byte line sent
        // to 3 outputs counts 120 bytes.
        const SharedBuffer buffer = toBuffer(line);
        countOutputBytes(buffer->size());
        sendGuarded(*output, buffer);
    }
}

void OutputRouter::countOutputBytes(uint64_t count) {
    // Zero counts skip the call, so a flush with nothing routed does not reach the statistics.
    if (statistics && count != 0) {
        statistics->addOutputBytes(count);
    }
}

void OutputRouter::countRoutedBytes() {
    countOutputBytes(routedBytes);
    // Reset after counting, so stop() and a later flush never count the same bytes twice.
    routedBytes = 0;
}

}  // namespace vantrel
