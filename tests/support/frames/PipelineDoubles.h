// Test doubles around the pipeline: a frame sink that records every frame, and an input session
// (whose input, "inServer(1)", may carry an id tag and holds the line log) that records what is
// sent to it; and the frames a
// demultiplexor cuts from a whole stream. Used by one test thread.
#pragma once

#include "pipeline/FrameSink.h"
#include "pipeline/SessionLink.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

class RecordingSink : public FrameSink {
  public:
    bool processMessage(const ModesMessagePtr& message) override {
        frames.push_back(message);
        framesOutsideChunks += inChunk ? 0 : 1;
        return !refusing;
    }
    void beginChunk() override { inChunk = true; }
    void endChunk() override {
        inChunk = false;
        framesAtChunkEnds.push_back(frames.size());
    }

    std::vector<ModesMessagePtr> frames;
    // The chunks' brackets: the frames received by the end of each, and those outside any.
    std::vector<size_t> framesAtChunkEnds;
    size_t framesOutsideChunks = 0;
    bool inChunk = false;
    // Meanwhile every frame is recorded but refused, as frames that fail the pipeline's checks.
    bool refusing = false;
};

class FakeSession : public SessionLink {
  public:
    explicit FakeSession(std::string sessionName = "inServer(1) 127.0.0.1:5000")
        : name(std::move(sessionName)) {}

    const std::string& getName() const override { return name; }
    void stop() override { ++stops; }
    void send(const SharedBuffer& buffer) override { sent.push_back(buffer); }
    const std::string* idTag() const override { return tagged ? &tag : nullptr; }
    PeerLineLog& lineLog() const override { return lines; }

    // The id tag of the session's input, read by a Decoder made afterwards.
    void setIdTag(std::string newTag) {
        tag = std::move(newTag);
        tagged = true;
    }

    std::string name;
    std::vector<SharedBuffer> sent;
    int stops = 0;
    bool tagged = false;
    std::string tag;
    const std::string inputName = "inServer(1)";
    mutable PeerLineLog lines{inputName};
};

// The frames of a whole stream as one of the program's demultiplexors cuts them (SBS login
// answers are read and logged, not returned). Fails the test when bytes of a partial frame are
// left over: the stream must be whole frames.
template <typename Demultiplexor>
std::vector<ModesMessagePtr> cutFrames(const std::string& wire) {
    RecordingSink sink;
    FakeSession session;
    Demultiplexor demux(sink, session);
    demux.process(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
    EXPECT_FALSE(demux.hasPartialFrame());
    return std::move(sink.frames);
}

}  // namespace vantrel::test
