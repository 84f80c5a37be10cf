// Test doubles of the dispatcher's output side: an output and an input that record what they are
// given and when they start and stop, statistics that count, a BaseStation writer that names the
// address, and one recording output of every output type of the format table, by its option
// text ("beast", "beastmlat", ...). Used by one test thread.
#pragma once

#include "core/MessageFormat.h"
#include "pipeline/FeedOutput.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/MsgLineWriter.h"
#include "pipeline/StatisticsSink.h"
#include "tests/support/frames/HexText.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::test {

class RecordingOutput : public FeedOutput {
  public:
    RecordingOutput(std::string outputName, std::vector<std::string>& events)
        : name(std::move(outputName)), events(events) {}
    void start() override { events.push_back("start " + name); }
    void stop() override { events.push_back("stop " + name); }
    const std::string& getName() const override { return name; }
    bool isMlat() const override { return mlat; }
    bool takesSingleFrames() const override { return singleFrames; }
    void send(const SharedBuffer& buffer) override {
        if (throwOnSend) {
            throw std::runtime_error("send failed");
        }
        received.push_back(buffer);
    }

    // Everything received, in order, as one text.
    std::string stream() const {
        std::string all;
        for (const SharedBuffer& buffer : received) {
            all += text(buffer);
        }
        return all;
    }

    std::vector<SharedBuffer> received;
    bool throwOnSend = false;
    bool mlat = false;          // set before registering
    bool singleFrames = false;  // set before registering

  private:
    std::string name;
    std::vector<std::string>& events;
};

class RecordingInput : public FeedEndpoint {
  public:
    RecordingInput(std::string inputName, std::vector<std::string>& events)
        : name(std::move(inputName)), events(events) {}
    void start() override { events.push_back("start " + name); }
    void stop() override { events.push_back("stop " + name); }
    const std::string& getName() const override { return name; }

  private:
    std::string name;
    std::vector<std::string>& events;
};

struct RecordingStatistics : StatisticsSink {
    void update(const Message& message, const ModesData& data) override {
        decoded.push_back(data.icao);
        signals.push_back(message.signal);
        tags.push_back(message.tagged && message.tag != nullptr ? *message.tag : "");
    }
    void countModeAc() override { ++modeAc; }
    void addOutputBytes(uint64_t count) override {
        outputBytes += count;
        ++outputByteCalls;
    }
    void beginChunk() override { chunkEvents.push_back("begin"); }
    void endChunk() override { chunkEvents.push_back("end"); }

    std::vector<uint32_t> decoded;
    std::vector<uint8_t> signals;
    std::vector<std::string> tags;
    int modeAc = 0;
    uint64_t outputBytes = 0;
    int outputByteCalls = 0;
    std::vector<std::string> chunkEvents;
};

// Stands in for the BaseStation text writer: one line naming the address.
struct AddressLineWriter : MsgLineWriter {
    bool writeMessage(std::string& line, const ModesData& data) override {
        char text[32];
        std::snprintf(text, sizeof text, "MSG,%06X\r\n", data.icao);
        line = text;
        return true;
    }
};

// One recording output of every output type, named by its option text.
class EveryOutputType {
  public:
    using Names = std::set<std::string>;

    // The outputs that a frame reaches: a binary frame that gives no BaseStation line, a frame
    // that gives one, and a multilateration frame that gives one.
    static inline const Names binaryAndAvr = {"beast", "sbs10001", "sbs30006", "avr", "avrmlat"};
    static inline const Names everyFrameOutput = {"beast", "sbs10001", "sbs30006", "avr", "avrmlat", "msg"};
    static inline const Names everyMlatOutput = {"beast", "beastmlat", "sbs10001", "sbs30006",
                                                 "avr",   "avrmlat",   "msg",      "msgmlat"};

    // Registers each output with target (a ServerManager or an OutputRouter).
    template <typename Target>
    void registerWith(Target& target) {
        for (const FormatInfo& type : formatTable()) {
            if (type.optionText == nullptr) {
                continue;
            }
            auto output = std::make_shared<RecordingOutput>(type.optionText, events);
            output->mlat = type.mlatOnly;
            outputs[type.optionText] = output;
            target.addOutput(type.format, output);
        }
    }

    RecordingOutput& operator[](const std::string& name) { return *outputs.at(name); }

    // The outputs that received anything.
    Names reached() const {
        Names names;
        for (const auto& [name, output] : outputs) {
            if (!output->received.empty()) {
                names.insert(name);
            }
        }
        return names;
    }

    void clear() {
        for (auto& [name, output] : outputs) {
            output->received.clear();
        }
    }

    std::vector<std::string> events;
    std::map<std::string, std::shared_ptr<RecordingOutput>> outputs;
};

}  // namespace vantrel::test
