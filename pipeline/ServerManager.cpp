/*
 * Takes each received frame through the gate, the address filter, the decoder and the duplicate
 * filter, then routes it to the outputs. Copies of the frames are queued for the weather store and
 * the statistics. Frames arriving between beginChunk and endChunk are batched in the pending
 * array, which is flushed at endChunk or when it fills. Outside a chunk, each frame is flushed at
 * once. Exceptions from dispatch and from the services are logged, and the frame is dropped or
 * skipped.
 */
#include "pipeline/ServerManager.h"

#include "core/Crc.h"
#include "core/Logger.h"
#include "pipeline/DecodedFrameSink.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFilter.h"
#include "pipeline/StatisticsSink.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

namespace vantrel {

namespace {

bool announcesAddress(uint32_t df) {
    // These formats carry the address in bytes 1 to 3. For the others, fillModesData takes it from
    // the parity residue.
    return df == 11 || df == 17 || df == 18 || df == 19;
}

}  // namespace

ServerManager::ServerManager(boost::asio::io_context& io, ModesFilter& modesFilter,
                             DuplicateFilter& duplicateFilter, ModesDecoder& modesDecoder,
                             std::chrono::milliseconds keepalivePeriod)
    : modesFilter(modesFilter),
      duplicateFilter(duplicateFilter),
      modesDecoder(modesDecoder),
      router(io, keepalivePeriod) {}

void ServerManager::setStatistics(StatisticsSink* sink) {
    statistics = sink;
    router.setStatistics(sink);
}

void ServerManager::addInput(std::shared_ptr<FeedEndpoint> input) {
    inputs.insert(std::move(input));
}

void ServerManager::start(bool keepalive) {
    // Outputs start before inputs, so no frame arrives before its outputs are ready.
    router.startOutputs();
    for (const auto& input : inputs) {
        input->start();
    }
    if (keepalive) {
        router.startKeepalive();
    }
}

void ServerManager::stop() {
    router.stop();
    for (const auto& input : inputs) {
        input->stop();
    }
    // Clearing the set releases the shared pointers the manager holds.
    inputs.clear();
}

bool ServerManager::processMessage(const ModesMessagePtr& message) {
    try {
        return dispatch(message);
    } catch (const std::exception& e) {
        logError(std::string("ServerManager::processMessage(): frame dropped: ") + e.what());
    } catch (...) {
        logError("ServerManager::processMessage(): frame dropped: unknown exception");
    }
    return false;
}

void ServerManager::beginChunk() {
    inChunk = true;
}

void ServerManager::endChunk() {
    inChunk = false;
    runServices();
}

void ServerManager::runServices() {
    if (pendingCount == 0) {
        return;
    }
    const std::span<ServiceFrame> frames(pending.data(), pendingCount);
    // The count is reset before the services run, while the span still covers the batch, so the
    // next dispatch fills from slot 0.
    pendingCount = 0;
    const auto guarded = [](auto&& work) {
        try {
            work();
        } catch (const std::exception& e) {
            logError(std::string("ServerManager: a service skipped a frame: ") + e.what());
        } catch (...) {
            logError("ServerManager: a service skipped a frame: unknown exception");
        }
    };
    if (weatherStore) {
        weatherStore->beginChunk();
        for (const ServiceFrame& frame : frames) {
            // A receiveTime of 0 marks a frame that was not decoded. The weather store skips such
            // frames, and the statistics count them as Mode A/C replies.
            if (frame.data.receiveTime != 0) {
                guarded([&] { weatherStore->update(frame.data); });
            }
        }
        weatherStore->endChunk();
    }
    if (statistics) {
        statistics->beginChunk();
        for (const ServiceFrame& frame : frames) {
            if (frame.data.receiveTime != 0) {
                guarded([&] { statistics->update(frame.frame, frame.data); });
            } else {
                guarded([&] { statistics->countModeAc(); });
            }
        }
        statistics->endChunk();
    }
}

// Copies the bytes, clipped to the slot's buffer, and repoints data and tag at the slot's own
// storage. The queued frame therefore stays valid after the message is gone.
void ServerManager::ServiceFrame::keep(const Message& received) {
    frame = received;
    const size_t length = std::min<size_t>(received.length, bytes.size());
    std::memcpy(bytes.data(), received.data, length);
    frame.data = bytes.data();
    frame.length = static_cast<uint32_t>(length);
    if (received.tagged && received.tag != nullptr) {
        tag = *received.tag;
        frame.tag = &tag;
    } else {
        frame.tag = nullptr;
    }
}

bool ServerManager::dispatch(const ModesMessagePtr& messagePtr) {
    const ModesMessage& message = *messagePtr;
    if (message.format == MessageFormat::none || message.data.empty()) {
        return false;
    }
    const Message frame = message.toMessage();
    // The decoded data is written straight into the next free slot. If the frame is not queued,
    // the count stays put and the slot is overwritten by the next frame.
    ModesData& data = pending[pendingCount].data;
    data.clear();

    // Text-fed frames, and frames under 7 bytes such as 2-byte Mode A/C replies, skip the gate and
    // the address filter.
    if (message.format != MessageFormat::msg && frame.length >= 7) {
        // One CRC per frame: the gate and the address filter read the same residue.
        const uint32_t residue = modesParityResidue(frame.data, frame.length);
        fillModesData(frame, residue, data);
        if (!passesGate(frame, residue)) {
            if (Logger::enabled(LOG_DEBUG)) {
                Logger::log(LOG_DEBUG, "Wrong message");
            }
            return false;
        }
        if (!modesFilter.filter(data)) {
            return false;
        }
    }

    if (!modesDecoder.decode(frame, data)) {
        data.receiveTime = 0;  // not decoded: no statistics, weather, FATSV or MSG line
    } else {
        // A duplicate stops here, before FATSV, the outputs and the services.
        if (!duplicateFilter.check(data)) {
            return false;
        }
        if (fatsvProducer) {
            fatsvProducer->update(data);
        }
        debugDump(message, data);
    }
    router.route(message, data);

    // Decoded frames go to both services, Mode A/C replies to the statistics' count.
    const bool forServices =
        data.receiveTime != 0 ? (weatherStore || statistics) : (statistics && frame.length == 2);
    if (forServices) {
        pending[pendingCount++].keep(frame);
        // Outside a chunk, each frame is flushed at once; inside a chunk, the batch is flushed
        // when the array fills.
        if (!inChunk || pendingCount == pending.size()) {
            runServices();
        }
    }
    return true;
}

void ServerManager::fillModesData(const Message& message, uint32_t residue, ModesData& data) {
    // The format is the top five bits of the first byte: 0x8D >> 3 = 17.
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
            // DF 11 is accepted at any length of 7 bytes or more, the minimum dispatch checks.
            return true;
        case 16:
        case 20:
        case 21:
        case 24:
            return length == 14;
        case 17:
        case 18:
        case 19:
            // Only extended squitters must have a zero residue; formats not listed here are
            // refused.
            return length == 14 && residue == 0;
        default:
            return false;
    }
}

void ServerManager::debugDump(const ModesMessage& message, const ModesData& data) const {
    // This returns before any string work when no DEBUG output would appear.
    if (!Logger::printedOrWritten(LOG_DEBUG)) {
        return;
    }
    std::string avr;
    if (const SharedBuffer line = message.toAvr()) {
        // The AVR line's CR and LF are dropped so the log gets a single line.
        std::copy_if(line->begin(), line->end(), std::back_inserter(avr),
                     [](uint8_t c) { return c != '\r' && c != '\n'; });
    }
    Logger::log(LOG_DEBUG, avr);
    Logger::log(LOG_DEBUG, data.describe());
}

}  // namespace vantrel
