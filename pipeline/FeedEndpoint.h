// FeedEndpoint: one configured input or output as the ServerManager knows it: it starts every
// endpoint at start-up and stops every one at shut-down. The transports implement it (the inputs
// through BaseInputServer, the outputs through BaseOutputServer, which adds FeedOutput); the
// ServerManager holds each through a shared pointer. Main thread only.
#pragma once

#include <string>

namespace vantrel {

class FeedEndpoint {
  public:
    virtual ~FeedEndpoint() = default;

    // Opens, resolves or listens and begins working. Failing to open, bind or listen throws.
    virtual void start() = 0;
    // Ends the endpoint and every session it holds; only the first call acts.
    virtual void stop() = 0;
    // The option's name, the prefix of every log line about it.
    virtual const std::string& getName() const = 0;
};

}  // namespace vantrel
