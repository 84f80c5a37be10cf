// Test doubles around the pipeline: a frame sink that records every frame, and an input session
// (with its input, which may carry an id tag) that records what is sent to it. Used by one test
// thread.
#pragma once

#include "net/BaseInputServer.h"
#include "net/BaseSession.h"
#include "pipeline/FrameSink.h"

#include <string>
#include <vector>

namespace vantrel::test {

class RecordingSink : public FrameSink {
  public:
    void processMessage(const ModesMessagePtr& message) override { frames.push_back(message); }

    std::vector<ModesMessagePtr> frames;
};

class FakeInput : public BaseInputServer {
  public:
    void start() override {}

  protected:
    void onStop() override {}
};

class FakeSession : public BaseSession {
  public:
    explicit FakeSession(std::string sessionName = "inServer(1) 127.0.0.1:5000") {
        setName(std::move(sessionName));
    }

    void start() override {}
    void stop() override { ++stops; }
    BaseInputServer* getInputServer() override { return &input; }
    void send(const SharedBuffer& buffer) override { sent.push_back(buffer); }

    FakeInput input;
    std::vector<SharedBuffer> sent;
    int stops = 0;
};

}  // namespace vantrel::test
