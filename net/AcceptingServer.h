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
//   - with a session bound set (setMaxSessions), a connection beyond it is closed at once:
//     WARNING "<name> connection refused: <bound> sessions open", once a minute, then the count;
//   - the sessions' " connected" and " disconnected" lines go through the listener's
//     ConnectionLog, so that a flood of connections is counted, not logged one by one;
//   - stop (once): closes the acceptor and stops every session; nothing else is logged;
//   - destroying the listener stops the sessions it still holds.
// Held by the ServerManager through a shared pointer; the pending accept and the retry wait hold
// one more. Sessions refer to their listener by a plain pointer. Main thread only.
#pragma once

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

    // At most this many sessions at once (0: no bound); set before start().
    void setMaxSessions(size_t bound) { maxSessions = bound; }

  protected:
    // A new, closed session of this listener.
    virtual std::shared_ptr<Session> makeSession() = 0;

    void onStop() override {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        retryTimer.cancel();
        stopSessions();
        connectionLog.flush();
        refusedLog.flush(LOG_WARNING, [this] { return refusedText(); });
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
            if (maxSessions != 0 && sessions.size() >= maxSessions) {
                boost::system::error_code ignored;
                session->getSocket().close(ignored);
                refusedLog.log(LOG_WARNING, [this] { return refusedText(); });
            } else {
                sessions.push_back(session);
                session->setName(peerSessionName(this->name, session->getSocket()));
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

    std::string refusedText() const {
        return this->name + " connection refused: " + std::to_string(maxSessions) + " sessions open";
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
    size_t maxSessions = 0;
    ConnectionLog connectionLog;
    LogThrottle refusedLog;
};

}  // namespace vantrel
