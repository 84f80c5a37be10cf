#include "pipeline/ServerManager.h"

#include "core/Crc.h"
#include "core/Logger.h"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace vantrel {

namespace {

// The Beast null frame: a Mode A/C frame with zero timestamp, signal level and reply.
const SharedBuffer& beastKeepaliveFrame() {
    static const uint8_t bytes[11] = {0x1A, 0x31};
    static const SharedBuffer frame = toBuffer(bytes, bytes + sizeof bytes);
    return frame;
}

bool announcesAddress(uint32_t df) {
    return df == 11 || df == 17 || df == 18 || df == 19;
}

}  // namespace

ServerManager::ServerManager(boost::asio::io_context& io, ModesFilter& modesFilter,
                             DuplicateFilter& duplicateFilter, ModesDecoder& modesDecoder,
                             std::chrono::milliseconds keepalivePeriod)
    : io(io),
      keepaliveTimer(io),
      keepalivePeriod(keepalivePeriod),
      modesFilter(modesFilter),
      duplicateFilter(duplicateFilter),
      modesDecoder(modesDecoder) {}

void ServerManager::addInput(std::shared_ptr<FeedEndpoint> input) {
    inputs.insert(std::move(input));
}

void ServerManager::addOutput(MessageFormat format, std::shared_ptr<FeedOutput> output) {
    const auto index = static_cast<size_t>(format);
    if (index >= formatCount) {
        return;
    }
    Route& route = routes[index];
    if (output->takesSingleFrames()) {
        route.hasSingleFrameOutputs = true;
    } else {
        route.takesBlock[output->isMlat() ? mlatOnly : everyFrame] = true;
    }
    route.outputs.push_back(std::move(output));
}

size_t ServerManager::outputCount(MessageFormat format) const {
    const auto index = static_cast<size_t>(format);
    return index < formatCount ? routes[index].outputs.size() : 0;
}

void ServerManager::start(bool keepalive) {
    for (const Route& route : routes) {
        for (const auto& output : route.outputs) {
            output->start();
        }
    }
    for (const auto& input : inputs) {
        input->start();
    }
    running = true;
    if (keepalive) {
        startKeepalive();
    }
}

void ServerManager::stop() {
    for (Route& route : routes) {
        for (const auto& output : route.outputs) {
            output->stop();
        }
        route = Route{};  // what is still pending goes nowhere
    }
    for (const auto& input : inputs) {
        input->stop();
    }
    inputs.clear();
    running = false;
    keepaliveTimer.cancel();
}

void ServerManager::startKeepalive() {
    if (!running) {
        return;
    }
    try {
        keepaliveTimer.expires_after(keepalivePeriod);
        keepaliveTimer.async_wait([this](const boost::system::error_code& ec) {
            if (ec == boost::asio::error::operation_aborted) {
                return;  // stop() cancelled it; the manager may be gone
            }
            handleKeepaliveTimer();
        });
    } catch (const boost::system::system_error&) {
        logError("unable to set BEAST keepalive timer - no keepalive");
    }
}

void ServerManager::handleKeepaliveTimer() {
    sendKeepalive();
    startKeepalive();
}

void ServerManager::sendKeepalive() {
    Route& route = routes[static_cast<size_t>(MessageFormat::beast)];
    if (route.outputs.empty()) {
        return;
    }
    const SharedBuffer& frame = beastKeepaliveFrame();
    if (statistics) {
        statistics->addOutputBytes(frame->size() * route.outputs.size());
    }
    // Through the blocks, so that it never overtakes a frame.
    deliver(route, Bytes(frame->data(), frame->size()), nullptr, true, frame);
}

void ServerManager::processMessage(const ModesMessagePtr& message) {
    try {
        dispatch(message);
    } catch (const std::exception& e) {
        logError(std::string("ServerManager::processMessage(): frame dropped: ") + e.what());
    } catch (...) {
        logError("ServerManager::processMessage(): frame dropped: unknown exception");
    }
}

void ServerManager::dispatch(const ModesMessagePtr& messagePtr) {
    const ModesMessage& message = *messagePtr;
    if (message.format == MessageFormat::none || message.data.empty()) {
        return;
    }
    const Message frame = message.toMessage();
    data.clear();

    if (message.format != MessageFormat::msg && frame.length >= 7) {
        // One CRC per frame: the gate and the address filter read the same residue.
        const uint32_t residue = modesParityResidue(frame.data, frame.length);
        fillModesData(frame, residue, data);
        if (!passesGate(frame, residue)) {
            if (Logger::enabled(LOG_DEBUG)) {
                Logger::log(LOG_DEBUG, "Wrong message");
            }
            return;
        }
        if (!modesFilter.filter(data)) {
            return;
        }
    }

    if (!modesDecoder.decode(frame, data)) {
        data.receiveTime = 0;  // not decoded: no statistics, weather, FATSV or MSG line
    } else {
        if (!duplicateFilter.check(data)) {
            return;
        }
        if (weatherStore) {
            weatherStore->update(data);
        }
        if (fatsvProducer) {
            fatsvProducer->update(data);
        }
        debugDump(message, data);
    }

    if (statistics) {
        if (data.receiveTime != 0) {
            statistics->update(frame, data);
        } else if (frame.length == 2) {
            statistics->countModeAc();
        }
    }
    passMessageToOutputs(message, data);
}

void ServerManager::fillModesData(const Message& message, uint32_t residue, ModesData& data) {
    const uint32_t df = message.data[0] >> 3;
    if (announcesAddress(df)) {
        data.icao = (uint32_t{message.data[1]} << 16) | (uint32_t{message.data[2]} << 8) | message.data[3];
        data.parity = residue;
        data.set(ModesFlag::ANNOUNCED);
    } else {
        data.icao = residue;
    }
    data.df = df;
    data.receiveTime = message.receiveTime;
}

bool ServerManager::passesGate(const Message& message, uint32_t residue) {
    const uint32_t df = message.data[0] >> 3;
    const uint32_t length = message.length;
    switch (df) {
        case 0:
        case 4:
        case 5:
            return length == 7;
        case 11:
            return true;
        case 16:
        case 20:
        case 21:
        case 24:
            return length == 14;
        case 17:
        case 18:
        case 19:
            return length == 14 && residue == 0;
        default:
            return false;
    }
}

void ServerManager::passMessageToOutputs(const ModesMessage& message, const ModesData& data) {
    Bytes sbs;  // sbs10001 and sbs30006 carry the same bytes: converted once
    for (size_t index = 0; index < formatCount; ++index) {
        const auto format = static_cast<MessageFormat>(index);
        Route& route = routes[index];
        if (format == MessageFormat::fatsv || route.outputs.empty()) {
            continue;  // fatsv outputs get only the FATSV lines
        }
        const bool isSbs = format == MessageFormat::sbs10001 || format == MessageFormat::sbs30006;
        Bytes bytes = isSbs ? sbs : Bytes();
        const ByteBuffer* holder = nullptr;
        if (bytes.empty()) {
            // Written in place, into the first block that takes the frame.
            ByteBuffer& out = encodingTarget(route, message.mlat);
            const size_t size = appendMessageOfType(message, data, format, out);
            bytes = Bytes(out.data() + out.size() - size, size);
            holder = &out;
        }
        if (bytes.empty()) {
            if (Logger::enabled(LOG_DEBUG)) {
                Logger::log(
                    LOG_DEBUG,
                    std::string("ServerManager::passMessageToOutputs(): unable to get message of type ") +
                        formatName(format));
            }
            continue;
        }
        if (isSbs) {
            sbs = bytes;
        }
        // Counted for every output of the format, those that skip the frame included.
        if (statistics) {
            statistics->addOutputBytes(bytes.size() * route.outputs.size());
        }
        deliver(route, bytes, holder, message.mlat);
    }
    // Only now: the bytes of one format may serve the next.
    for (Route& route : routes) {
        if (route.pending[everyFrame].size() >= blockBytes || route.pending[mlatOnly].size() >= blockBytes) {
            flushRoute(route);
        }
    }
}

ByteBuffer& ServerManager::encodingTarget(Route& route, bool mlat) {
    if (route.takesBlock[everyFrame]) {
        return pendingBlock(route, everyFrame);
    }
    if (mlat && route.takesBlock[mlatOnly]) {
        return pendingBlock(route, mlatOnly);
    }
    frameBytes.clear();
    return frameBytes;
}

ByteBuffer& ServerManager::pendingBlock(Route& route, Variant variant) {
    ByteBuffer& block = route.pending[variant];
    if (block.capacity() < blockBytes) {
        block.reserve(blockBytes + blockRoom);
    }
    if (!flushPosted) {
        flushPosted = true;
        boost::asio::post(io, [this] { flush(); });
    }
    return block;
}

void ServerManager::deliver(Route& route, Bytes bytes, const ByteBuffer* holder, bool mlat,
                            const SharedBuffer& single) {
    for (const Variant variant : {everyFrame, mlatOnly}) {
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
    const SharedBuffer buffer = single ? single : toBuffer(bytes.data(), bytes.data() + bytes.size());
    for (const auto& output : route.outputs) {
        if (output->takesSingleFrames() && (mlat || !output->isMlat())) {
            sendGuarded(*output, buffer);
        }
    }
}

void ServerManager::flush() {
    flushPosted = false;
    for (Route& route : routes) {
        try {
            flushRoute(route);
        } catch (const std::exception& e) {
            logError(std::string("ServerManager::flush(): block dropped: ") + e.what());
            route.pending = {};
        }
    }
}

void ServerManager::flushRoute(Route& route) {
    std::array<SharedBuffer, 2> blocks;
    for (const Variant variant : {everyFrame, mlatOnly}) {
        ByteBuffer& block = route.pending[variant];
        if (block.size() >= blockBytes / 2) {
            // Sent as it is: it fills at least half of its room, so a consumer's queue holds at
            // most twice what it counts.
            blocks[variant] = std::make_shared<const ByteBuffer>(std::move(block));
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
        const SharedBuffer& block = blocks[output->isMlat() ? mlatOnly : everyFrame];
        if (block && !output->takesSingleFrames()) {
            sendGuarded(*output, block);
        }
    }
}

void ServerManager::sendGuarded(FeedOutput& output, const SharedBuffer& buffer) {
    try {
        output.send(buffer);
    } catch (const std::exception& e) {
        logError("ServerManager: " + output.getName() + " send failed: " + e.what());
    } catch (...) {
        logError("ServerManager: " + output.getName() + " send failed: unknown exception");
    }
}

size_t ServerManager::appendMessageOfType(const ModesMessage& message, const ModesData& data,
                                          MessageFormat format, ByteBuffer& out) {
    if (format != MessageFormat::msg) {
        return message.appendFrameFormat(format, out);
    }
    const size_t before = out.size();
    if (message.format == MessageFormat::msg) {
        out.insert(out.end(), message.data.begin(), message.data.end());
        out.push_back('\r');
        out.push_back('\n');
    } else if (!message.synthesized && data.receiveTime != 0 && msgWriter &&
               msgWriter->writeMessage(msgLine, data)) {
        // A synthesized frame's line already went out as the text frame it was made from.
        out.insert(out.end(), msgLine.begin(), msgLine.end());
    }
    return out.size() - before;
}

SharedBuffer ServerManager::getMessageOfType(const ModesMessage& message, const ModesData& data,
                                             MessageFormat format) {
    auto buffer = std::make_shared<ByteBuffer>();
    if (appendMessageOfType(message, data, format, *buffer) == 0) {
        return nullptr;
    }
    return buffer;
}

void ServerManager::sendFatsv(std::string_view line) {
    for (const auto& output : outputsOf(MessageFormat::fatsv)) {
        const SharedBuffer buffer = toBuffer(line);
        if (statistics) {
            statistics->addOutputBytes(buffer->size());
        }
        output->send(buffer);
    }
}

void ServerManager::debugDump(const ModesMessage& message, const ModesData& data) const {
    if (!Logger::enabled(LOG_DEBUG)) {
        return;
    }
    std::string avr;
    if (const SharedBuffer line = message.toAvr()) {
        std::copy_if(line->begin(), line->end(), std::back_inserter(avr),
                     [](uint8_t c) { return c != '\r' && c != '\n'; });
    }
    Logger::log(LOG_DEBUG, avr);
    Logger::log(LOG_DEBUG, data.describe());
}

}  // namespace vantrel
