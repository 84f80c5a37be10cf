// BaseServer: what every configured input and output shares: its display name (the option's
// name, prefix of every log line), the limit on the lines its sessions' peers can make repeat
// (logged with their count when it stops) and the stop-once rule. Interface is what the pipeline knows
// the object as (FeedEndpoint for an input, FeedOutput for an output). Header-only; the base of
// BaseInputServer and BaseOutputServer. Main thread only.
#pragma once

#include "core/PeerLineLog.h"

#include <string>

namespace vantrel {

template <typename Interface>
class BaseServer : public Interface {
  public:
    // Ends the input or output and every session it holds. Only the first call acts; nothing
    // starts a stopped input or output again.
    void stop() final {
        if (stopped) {
            return;
        }
        stopped = true;
        peerLines.flush();
        onStop();
    }

    const std::string& getName() const final { return name; }
    void setName(std::string newName) { name = std::move(newName); }

    bool isStopped() const { return stopped; }

    // Shared by every session: see PeerLineLog.
    PeerLineLog& lineLog() { return peerLines; }

  protected:
    // The object's own shut-down: close the acceptor, socket or port, stop every session.
    virtual void onStop() = 0;

    std::string name;
    bool stopped = false;

  private:
    PeerLineLog peerLines{name};
};

}  // namespace vantrel
