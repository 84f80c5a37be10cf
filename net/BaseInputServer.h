// BaseInputServer: one configured input (a TCP connection the server opens, a TCP port, a UDP
// port, a serial port). Header-only base: the ServerManager owns every input through a shared
// pointer and knows it only as a FeedEndpoint; its sessions give their Decoder its id tag.
// Main thread only.
#pragma once

#include "net/BaseServer.h"
#include "pipeline/FeedEndpoint.h"

#include <memory>
#include <string>

namespace vantrel {

class BaseInputServer : public BaseServer<FeedEndpoint>,
                        public std::enable_shared_from_this<BaseInputServer> {
  public:
    // The id tag that every frame of this input carries (inServerId, inConnectId).
    bool hasId() const { return idSet; }
    const std::string& getId() const { return id; }
    void setId(std::string newId) {
        id = std::move(newId);
        idSet = true;
    }

  protected:
    std::string id;
    bool idSet = false;
};

}  // namespace vantrel
