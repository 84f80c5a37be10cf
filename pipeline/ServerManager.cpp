#include "pipeline/ServerManager.h"

#include "app/Logger.h"
#include "pipeline/Crc.h"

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

// The text line of a `msg` frame with its line end.
SharedBuffer msgTextLine(const ModesMessage& message) {
    auto buffer = std::make_shared<ByteBuffer>();
    buffer->reserve(message.data.size() + 2);
    buffer->assign(message.data.begin(), message.data.end());
    buffer->push_back('\r');
    buffer->push_back('\n');
    return buffer;
}

}  // namespace

ServerManager::ServerManager(boost::asio::io_context& io, ModesFilter& modesFilter,
                             DuplicateFilter& duplicateFilter, ModesDecoder& modesDecoder,
                             std::chrono::milliseconds keepalivePeriod)
    : keepaliveTimer(io),
      keepalivePeriod(keepalivePeriod),
      modesFilter(modesFilter),
      duplicateFilter(duplicateFilter),
      modesDecoder(modesDecoder) {}

void ServerManager::addInput(std::shared_ptr<BaseInputServer> input) {
    inputs.insert(std::move(input));
}

void ServerManager::addOutput(MessageFormat format, std::shared_ptr<BaseOutputServer> output) {
    const auto index = static_cast<size_t>(format);
    if (index < formatCount) {
        outputs[index].push_back(std::move(output));
    }
}

size_t ServerManager::outputCount(MessageFormat format) const {
    const auto index = static_cast<size_t>(format);
    return index < formatCount ? outputs[index].size() : 0;
}

void ServerManager::start(bool keepalive) {
    for (const OutputList& list : outputs) {
        for (const auto& output : list) {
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
    for (OutputList& list : outputs) {
        for (const auto& output : list) {
            output->stop();
        }
        list.clear();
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
    for (const auto& output : outputsOf(MessageFormat::beast)) {
        if (statistics) {
            statistics->addOutputBytes(beastKeepaliveFrame()->size());
        }
        output->send(beastKeepaliveFrame());
    }
    startKeepalive();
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
    for (size_t index = 0; index < formatCount; ++index) {
        const auto format = static_cast<MessageFormat>(index);
        const OutputList& list = outputs[index];
        if (format == MessageFormat::fatsv || list.empty()) {
            continue;  // fatsv outputs get only the FATSV lines
        }
        const SharedBuffer buffer = getMessageOfType(message, data, format);
        if (!buffer) {
            if (Logger::enabled(LOG_DEBUG)) {
                Logger::log(
                    LOG_DEBUG,
                    std::string("ServerManager::passMessageToOutputs(): unable to get message of type ") +
                        formatName(format));
            }
            continue;
        }
        // Counted for every output of the format, those that skip the frame included.
        if (statistics) {
            statistics->addOutputBytes(buffer->size() * list.size());
        }
        for (const auto& output : list) {
            if (message.mlat || !output->isMlat()) {
                output->send(buffer);
            }
        }
    }
}

SharedBuffer ServerManager::getMessageOfType(const ModesMessage& message, const ModesData& data,
                                             MessageFormat format) {
    SharedBuffer buffer;
    if (format != MessageFormat::msg) {
        buffer = message.toFrameFormat(format);
    } else if (message.format == MessageFormat::msg) {
        buffer = msgTextLine(message);
    } else if (!message.synthesized && data.receiveTime != 0 && msgWriter &&
               msgWriter->writeMessage(msgLine, data)) {
        // A synthesized frame's line already went out as the text frame it was made from.
        buffer = toBuffer(msgLine);
    }
    return buffer && !buffer->empty() ? buffer : nullptr;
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
