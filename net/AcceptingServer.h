// AcceptingServer: an input or output that accepts TCP sessions, the body every TCP listener
// shares (the input listener, the output listener and the SBS-3 emulating output listener; the
// connecting ones are ConnectingServer's): it listens on the IPv4 any-address and a port, keeps one
// accept pending, names each accepted session after its peer, starts it and holds it until it
// stops. Server is the listener's interface (BaseInputServer or BaseOutputServer), Session the
// TcpSession type it accepts; the concrete listener makes each new session (makeSession), and a
// session calls removeSession() from its onStop().
//   - start: open, set SO_REUSEADDR, bind, listen; a failing step throws a system error whose
//     text is "<name> <step>: <reason>"; then INFO "<name> started" and the first accept;
//   - with a session bound set (setMaxSessions) and a share per peer address
//     (setMaxSessionsPerPeer), a connection beyond either takes the place of a session that
//     gives its place up (silenceOf: by default none does), the rule being ConnectionRoom's: of
//     its own address when that address's share is full; otherwise one silent long enough, or,
//     for a newcomer from an address below its fair share of the full port, the stalest session
//     of an address beyond its own share, silent or not; the stalest first, of an address beyond
//     its share before any other. The session chosen stops with WARNING "<session> closed for
//     room: <why>" in place of its " disconnected" line. Without one the new connection is
//     closed at once: WARNING "<name> connection refused: <bound> sessions open", or "...
//     <share> sessions open from <address>", each once a minute, then the count;
//   - an accept that fails for want of file handles while a connection waits is met as a new
//     connection from an address none holds on a full port: the session chosen is closed and
//     the accept tried again at once (with no connection waiting, the listener waits for one);
//     when none may go, and after any other failure, a second later, so that the CPU does not
//     spin. Failed accepts are logged at ERROR ("<name> accept failed: <reason>") once a minute
//     at most, then the count;
//   - the sessions' " connected" and " disconnected" lines go through the listener's
//     ConnectionLog, so that a flood of connections is counted, not logged one by one;
//   - stop (once): closes the acceptor and stops every session; nothing else is logged;
//   - destroying the listener stops the sessions it still holds.
// Held by the ServerManager through a shared pointer; the pending accept and the retry wait hold
// one more. Sessions refer to their listener by a plain pointer. Main thread only.
#pragma once

#include "core/ConnectionRoom.h"
#include "core/ListenerHandles.h"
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
#include <utility>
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
    size_t maxSessions() const { return limits.maxOpen; }
    void setMaxSessionsPerPeer(size_t share) { limits.maxPerPeer = share; }

  protected:
    // A new, closed session of this listener.
    virtual std::shared_ptr<Session> makeSession() = 0;

    // What a session's claim to its place rests on when the port is full: since when it has
    // passed nothing that counts (a frame the pipeline took), for how long, and whether that is
    // long enough for it to give way to any newcomer.
    struct Silence {
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::duration length;
        bool longEnough = false;
    };
    // None: the session never gives its place up (the default).
    virtual std::optional<Silence> silenceOf(const Session&) const { return std::nullopt; }

    void onStop() override {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        retryTimer.cancel();
        stopSessions();
        connectionLog.flush();
        acceptFailureLog.flush(LOG_ERROR, [this] { return acceptFailureText(); });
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
            if (outOfFileHandles(ec)) {
                acceptOutOfHandles(ec);
                return;
            }
            if (ec) {
                acceptFailed(ec.message());
                retryAcceptLater();
                return;
            }
            const auto endpoint = peerOf(session->getSocket());
            const auto peer = endpoint ? endpoint->address() : boost::asio::ip::address();
            const auto room = makeRoom(peer, false);
            if (!room.taken) {
                boost::system::error_code ignored;
                session->getSocket().close(ignored);
                refused(room.peerShareFull, peer);
            } else {
                sessions.push_back(session);
                session->setPeerAddress(peer);
                session->setName(peerSessionName(this->name, endpoint));
                session->setConnectionLog(&connectionLog);
                session->start();
            }
            startAccept();
        } catch (const std::exception& e) {
            acceptFailed(e.what());
            retryAcceptLater();
        }
    }

    // Once a connection waits, a session gives way to it as to a newcomer from an address none
    // holds on a full port and the accept is tried again at once (when none may, a second later);
    // until then the listener waits for one.
    void acceptOutOfHandles(const boost::system::error_code& ec) {
        if (!connectionWaiting(acceptor.native_handle())) {
            acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read,
                                [self = self()](const boost::system::error_code& waitEc) {
                                    if (!waitEc && !self->stopped) {
                                        self->retryAccept();
                                    }
                                });
            return;
        }
        acceptFailed(ec.message());
        if (makeRoom(boost::asio::ip::address(), true).replaced != nullptr) {
            startAccept();
        } else {
            retryAcceptLater();
        }
    }

    // The room rule for a newcomer from peer (outOfHandles: an accept failed for want of file
    // handles); the session chosen, if any, is closed with its reason.
    ConnectionRoom<Session> makeRoom(const boost::asio::ip::address& peer, bool outOfHandles) {
        const auto addressOf = [](const Session& open) -> const boost::asio::ip::address& {
            return open.peerAddress();
        };
        const FairShare<boost::asio::ip::address> share(sessions, peer, limits, addressOf);
        const auto room = roomForNewcomer(
            sessions, peer, share, addressOf,
            [&](const Session& open)
                -> std::optional<std::pair<bool, std::chrono::steady_clock::time_point>> {
                const auto silence = silenceOf(open);
                if (!silence) {
                    return std::nullopt;
                }
                const bool beyondShare = share.beyondShare(open.peerAddress());
                if (!silence->longEnough && !(share.belowShare() && beyondShare)) {
                    return std::nullopt;
                }
                return std::make_pair(!beyondShare, silence->since);
            },
            outOfHandles);
        if (room.replaced != nullptr) {
            room.replaced->closeForRoom(roomReason(*room.replaced, share, room.peerShareFull, outOfHandles));
        }
        return room;
    }

    // Why a session gives its place up: what was full, its address's sessions beside its share
    // when beyond it, how long it has passed no frame.
    std::string roomReason(const Session& replaced, const FairShare<boost::asio::ip::address>& share,
                           bool peerShareFull, bool outOfHandles) const {
        const std::string address = replaced.peerAddress().to_string();
        std::string why = peerShareFull ? std::to_string(limits.maxPerPeer) + " sessions open from " + address
                          : outOfHandles ? std::string("out of file handles")
                                         : std::to_string(sessions.size()) + " sessions open";
        const size_t fromAddress = share.countOf(replaced.peerAddress());
        if (!peerShareFull && fromAddress > share.share()) {
            why += ", " + std::to_string(fromAddress) + " from " + address + " beyond its share of " +
                   std::to_string(share.share());
        }
        const auto silence = silenceOf(replaced);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silence->length).count();
        return why + ", no frame for " + std::to_string(seconds) + " s";
    }

    void acceptFailed(const std::string& reason) noexcept {
        try {
            acceptFailureReason = reason;
            acceptFailureLog.log(LOG_ERROR, [this] { return acceptFailureText(); });
        } catch (...) {
            // Out of memory even for the line: the retry below goes on all the same.
        }
    }

    void retryAcceptLater() noexcept {
        try {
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
            retryAcceptLater();
        }
    }

    std::string acceptFailureText() const { return this->name + " accept failed: " + acceptFailureReason; }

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
    ConnectionLimits limits;
    ConnectionLog connectionLog;
    LogThrottle acceptFailureLog;
    std::string acceptFailureReason;  // of the last failed accept
    LogThrottle refusedLog;
    LogThrottle peerRefusedLog;
    std::string refusedPeer;  // the address of the last connection refused for its peer's share
};

}  // namespace vantrel
