// AcceptingOutput: the body every output listener shares (TcpOutputListen and the SBS-3 receiver
// emulation, TcpOutputListenSbs): an AcceptingServer that is an output. It makes each session as
// Session(io, listener) and passes every buffer to each session's send(), which decides what the
// consumer gets. A consumer that connects later starts at a buffer boundary, so it never receives
// part of a frame or line. Up to maxConsumers at once: each costs a socket and its queue, so
// thousands of idle connections could otherwise take every file handle and much memory.
// Owned by the ServerManager (shared pointer); main thread only.
#pragma once

#include "net/AcceptingServer.h"
#include "net/BaseOutputServer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrel {

template <typename Session>
class AcceptingOutput : public AcceptingServer<BaseOutputServer, Session> {
  public:
    static constexpr size_t maxConsumers = 1024;

    AcceptingOutput(boost::asio::io_context& io, uint16_t port)
        : AcceptingServer<BaseOutputServer, Session>(io, port) {
        this->setMaxSessions(maxConsumers);
    }

    void send(const SharedBuffer& buffer) override {
        // A session's send never stops it synchronously, so the list does not change meanwhile.
        for (const auto& session : this->sessions) {
            session->send(buffer);
        }
    }

  protected:
    std::shared_ptr<Session> makeSession() override { return std::make_shared<Session>(this->io, *this); }
};

}  // namespace vantrel
