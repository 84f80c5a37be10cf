// BaseSession: one peer stream (an accepted or opened TCP connection, one UDP sender, or an
// open serial port). Header-only base; an input session is the SessionLink of its Decoder, so
// that the pipeline talks back to it without knowing the transports. Created and held by its
// owner (listener, connector, UDP or serial input) through a shared pointer; every pending
// operation holds one more. Used on the main thread only.
#pragma once

#include "core/ByteBuffer.h"
#include "core/Logger.h"
#include "net/BaseInputServer.h"
#include "net/ConnectionLog.h"
#include "pipeline/SessionLink.h"

#include <memory>
#include <string>

namespace vantrel {

class BaseSession : public SessionLink, public std::enable_shared_from_this<BaseSession> {
  public:
    virtual ~BaseSession() = default;

    // Begins the session (decoder, keep-alive, first read, " connected" line).
    virtual void start() = 0;
    // Ends the session; only the first call acts.
    void stop() override {}
    // The input this session belongs to, or null (outputs, UDP and serial sessions).
    virtual BaseInputServer* getInputServer() const { return nullptr; }
    // Writes one shared, immutable buffer to the peer. Never blocks; never stops the session
    // synchronously, so a caller may loop over a set of sessions while sending.
    void send(const SharedBuffer& buffer) override = 0;

    // The input's id tag when it has one.
    const std::string* idTag() const override {
        const BaseInputServer* input = getInputServer();
        return input != nullptr && input->hasId() ? &input->getId() : nullptr;
    }

    // The prefix of every log line about the session.
    const std::string& getName() const override { return name; }
    void setName(std::string newName) { name = std::move(newName); }

    // Ends the session to make room for a new one: its last line says so, and why, in place of
    // " disconnected".
    void closeForRoom(std::string why) {
        roomReason = std::move(why);
        stop();
    }

    // The listener's limit on connection lines; without one every connection is logged.
    void setConnectionLog(ConnectionLog* log) { connectionLog = log; }

    // The input's limit on the lines its peers can make repeat: set by an input session's
    // constructor, read by its Decoder.
    PeerLineLog& lineLog() const override { return *peerLines; }
    void setLineLog(PeerLineLog& log) { peerLines = &log; }

  protected:
    // INFO "<name> connected", unless the listener's ConnectionLog holds it back.
    void logConnected() {
        connectionLogged = connectionLog == nullptr || connectionLog->connected(name);
        if (connectionLog == nullptr) {
            Logger::log(LOG_INFO, name + " connected");
        }
    }
    // INFO "<name> disconnected", or WARNING "<name> closed for room: <why>", when its
    // " connected" line was logged.
    void logDisconnected() const {
        if (!connectionLogged) {
            return;
        }
        if (roomReason.empty()) {
            Logger::log(LOG_INFO, name + " disconnected");
        } else {
            Logger::log(LOG_WARNING, name + " closed for room: " + roomReason);
        }
    }

    std::string name;

  private:
    ConnectionLog* connectionLog = nullptr;
    bool connectionLogged = false;
    std::string roomReason;  // set when the session is closed for room
    PeerLineLog* peerLines = nullptr;
};

}  // namespace vantrel
