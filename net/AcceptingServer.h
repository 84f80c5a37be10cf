// AcceptingServer: an input or output that accepts TCP sessions, the body every TCP listener
// shares (the input listener, the output listener and the SBS-3 emulating output listener; the
// connecting ones are ConnectingServer's): it listens on the IPv4 any-address and a port, keeps one
// accept pending, names each accepted session after its peer, starts it and holds it until it
// stops. Server is the listener's interface (BaseInputServer or BaseOutputServer), Session the
// TcpSession type it accepts; the concrete listener makes each new session (makeSession), and a
// session calls removeSession() from its onStop().
//   - start: open, set SO_REUSEADDR, bind, listen; a failing step throws a system error whose
//     text is "<name> <step>: <reason>"; then INFO "<name> started" and the first accept;
//   - an accept error is logged once at ERROR ("<name> accept failed: <reason>") until an accept
//     succeeds again, and the next accept waits one second, so that running out of file handles
//     does not spin the CPU;
//   - with a session bound set (setMaxSessions) and a share per peer address
//     (setMaxSessionsPerPeer), a connection beyond either takes the place of a session that
//     gives its place up (placeRank: by default none does), which stops as any session does;
//     otherwise the new connection is closed at once: WARNING "<name> connection refused: <bound>
//     sessions open", or "... <share> sessions open from <address>", each once a minute, then the
//     count (the rule is ConnectionRoom's);
//   - the sessions' " connected" and " disconnected" lines go through the listener's
//     ConnectionLog, so that a flood of connections is counted, not logged one by one;
//   - stop (once): closes the acceptor and stops every session; nothing else is logged;
//   - destroying the listener stops the sessions it still holds.
// Held by the ServerManager through a shared pointer; the pending accept and the retry wait hold
// one more. Sessions refer to their listener by a plain pointer. Main thread only.
#pragma once

#include "core/ConnectionRoom.h"
#include "core/LogThrottle.h"
#include "core/Logger.h"
#include "net/ConnectionLog.h"
#include "net/TcpSocketSetup.h"

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// Opens the acceptor on the IPv4 any-address and the port with SO_REUSEADDR and listens with the
// system's backlog. Throws boost::system::system_error "<name> <step>: <reason>" naming the step
// that failed ("open", "set_option", "bind", "listen").
void listenOn(boost::asio::ip::tcp::acceptor& acceptor, uint16_t port, const std::string& name);

template <typename Server, typename Session>
class AcceptingServer : public Server {
  public:
    static constexpr std::chrono::seconds acceptRetryDelay{1};

    AcceptingServer(boost::asio::io_context& io, uint16_t port)
        : io(io), acceptor(io), retryTimer(io), port(port), connectionLog(this->name) {}
    ~AcceptingServer() override { stopSessions(); }

    void start() override {
        listenOn(acceptor, port, this->name);
        Logger::log(LOG_INFO, this->name + " started");
        startAccept();
    }

    // Called by a session when it stops.
    void removeSession(Session* session) {
        const auto found = std::find_if(sessions.begin(), sessions.end(),
                                        [session](const auto& held) { return held.get() == session; });
        if (found != sessions.end()) {
            sessions.erase(found);
        }
    }

    size_t sessionCount() const { return sessions.size(); }
    uint16_t getPort() const { return port; }

    // At most this many sessions at once, and from one peer address (0: no bound); set before
    // start().
    void setMaxSessions(size_t bound) { limits.maxOpen = bound; }
    void setMaxSessionsPerPeer(size_t share) { limits.maxPerPeer = share; }

  protected:
    // A new, closed session of this listener.
    virtual std::shared_ptr<Session> makeSession() = 0;
    // When the port is full, a new connection takes the place of the session of the lowest
    // rank; a session without one keeps its place.
    virtual std::optional<std::chrono::steady_clock::time_point> placeRank(const Session&) const {
        return std::nullopt;
    }

    void onStop() override {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        retryTimer.cancel();
        stopSessions();
        connectionLog.flush();
        refusedLog.flush(LOG_WARNING, [this] { return refusedText(); });
        peerRefusedLog.flush(LOG_WARNING, [this] { return peerRefusedText(); });
    }

    boost::asio::io_context& io;
    // The started sessions; few, and walked for every frame an output sends.
    std::vector<std::shared_ptr<Session>> sessions;

  private:
    std::shared_ptr<AcceptingServer> self() {
        return std::static_pointer_cast<AcceptingServer>(this->shared_from_this());
    }

    void startAccept() {
        auto session = makeSession();
        acceptor.async_accept(session->getSocket(),
                              [self = self(), session](const boost::system::error_code& ec) {
                                  self->handleAccept(session, ec);
                              });
    }

    void handleAccept(const std::shared_ptr<Session>& session, const boost::system::error_code& ec) {
        if (this->stopped) {
            return;  // the session never started: dropping it is all
        }
        try {
            if (ec == boost::asio::error::operation_aborted) {
                startAccept();
                return;
            }
            if (ec) {
                acceptFailed(ec.message());
                return;
            }
            acceptFailing = false;
            const auto endpoint = peerOf(session->getSocket());
            const auto peer = endpoint ? endpoint->address() : boost::asio::ip::address();
            const auto room = roomForNewcomer(
                sessions, peer, limits,
                [](const Session& open) -> const boost::asio::ip::address& { return open.peerAddress(); },
                [this](const Session& open) { return placeRank(open); });
            if (!room.taken) {
                boost::system::error_code ignored;
                session->getSocket().close(ignored);
                refused(room.peerShareFull, peer);
            } else {
                if (room.replaced != nullptr) {
                    room.replaced->stop();  // it leaves the list
                }
                sessions.push_back(session);
                session->setPeerAddress(peer);
                session->setName(peerSessionName(this->name, endpoint));
                session->setConnectionLog(&connectionLog);
                session->start();
            }
            startAccept();
        } catch (const std::exception& e) {
            acceptFailed(e.what());
        }
    }

    void acceptFailed(const std::string& reason) noexcept {
        try {
            if (!acceptFailing) {
                acceptFailing = true;
                logError(this->name + " accept failed: " + reason);
            }
            retryTimer.expires_after(acceptRetryDelay);
            retryTimer.async_wait([self = self()](const boost::system::error_code& ec) {
                if (!ec && !self->stopped) {
                    self->retryAccept();
                }
            });
        } catch (...) {
            // Out of memory even for the retry: this listener accepts nothing more.
        }
    }

    void retryAccept() noexcept {
        try {
            startAccept();
        } catch (const std::exception& e) {
            acceptFailed(e.what());
        }
    }

    void refused(bool peerShareFull, const boost::asio::ip::address& peer) {
        if (!peerShareFull) {
            refusedLog.log(LOG_WARNING, [this] { return refusedText(); });
            return;
        }
        refusedPeer = peer.to_string();
        peerRefusedLog.log(LOG_WARNING, [this] { return peerRefusedText(); });
    }

    std::string refusedText() const {
        return this->name + " connection refused: " + std::to_string(limits.maxOpen) + " sessions open";
    }
    std::string peerRefusedText() const {
        return this->name + " connection refused: " + std::to_string(limits.maxPerPeer) +
               " sessions open from " + refusedPeer;
    }

    // Each stopping session removes itself from the list: stop them from a copy.
    void stopSessions() {
        const auto held = std::move(sessions);
        sessions.clear();
        for (const auto& session : held) {
            session->stop();
        }
    }

    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer retryTimer;
    uint16_t port;
    bool acceptFailing = false;
    ConnectionLimits limits;
    ConnectionLog connectionLog;
    LogThrottle refusedLog;
    LogThrottle peerRefusedLog;
    std::string refusedPeer;  // the address of the last connection refused for its peer's share
};

}  // namespace vantrel
