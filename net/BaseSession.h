// BaseSession: one peer stream (an accepted or opened TCP connection, one UDP sender, or an
// open serial port). Header-only interface, so that the pipeline can talk back to its session.
// Held by shared pointer; used on the main thread only.
#pragma once

#include "pipeline/ByteBuffer.h"

#include <memory>
#include <string>

namespace vantrel {

class BaseInputServer;

class BaseSession : public std::enable_shared_from_this<BaseSession> {
public:
    virtual ~BaseSession() = default;

    virtual void start() = 0;
    virtual void stop() {}
    // The input this session belongs to, or null (outputs, UDP and serial sessions).
    virtual BaseInputServer* getInputServer() { return nullptr; }
    virtual void send(const SharedBuffer& buffer) = 0;

    const std::string& getName() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }

protected:
    std::string name;
};

}  // namespace vantrel
