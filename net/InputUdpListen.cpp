/*
 * Receives datagrams on one bound socket and hands each to the session of its sender. Sessions are
 * found through a map keyed by sender endpoint, and each map entry points into a recency list
 * ordered most recently heard first. Each datagram moves its sender to the front of that list and
 * stamps its last-heard time. The tail of the list is what both the session cap and the single
 * idle timer evict, always through the session's stop(), which removes the session from both
 * containers. A failed receive is not re-armed at once but through a retry timer.
 */
#include "net/InputUdpListen.h"

#include "core/Logger.h"
#include "core/TestSettings.h"
#include "net/BindSetup.h"

#include <boost/asio/error.hpp>

#include <exception>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

// The default idle period: 600 s, which is 10 minutes, unless a test setting overrides it.
constexpr uint32_t idleSeconds = 600;

}  // namespace

InputUdpSession::InputUdpSession(boost::asio::io_context& io, FrameSink& sink, InputUdpListen& owner,
                                 const boost::asio::ip::udp::endpoint& sender)
    : owner(owner), senderEndpoint(sender), decoder(io, sink, *this) {
    setLineLog(owner.lineLog());
}

void InputUdpSession::start() {
    decoder.start();
    // Cleared only after the Decoder started, so a start that throws leaves closed true and the
    // stop that follows logs no " disconnected".
    closed = false;
    logConnected();
}

void InputUdpSession::stop() {
    // The listener drops its reference below: stay alive until this call returns.
    const auto keepAlive = shared_from_this();
    // Read before closed is set, so a second stop logs nothing.
    const bool started = !closed;
    closed = true;
    // Whatever a start that threw left behind goes too.
    decoder.stop();
    if (started) {
        logDisconnected();
    }
    // This erases the listener's shared pointer, which keepAlive outlives.
    owner.removeSession(*this);
}

std::chrono::milliseconds InputUdpListen::defaultIdleTimeout() {
    return std::chrono::seconds(testSetting("UDP_IDLE_SECONDS", idleSeconds));
}

InputUdpListen::InputUdpListen(boost::asio::io_context& io, FrameSink& sink, uint16_t port,
                               std::chrono::milliseconds idleTimeout, size_t maxSessions,
                               std::chrono::milliseconds receiveRetryDelay)
    : io(io),
      sink(sink),
      port(port),
      idleTimeout(idleTimeout),
      maxSessions(maxSessions),
      receiveRetryDelay(receiveRetryDelay),
      socket(io),
      idleTimer(io),
      retryTimer(io),
      connectionLog(this->name) {}

InputUdpListen::~InputUdpListen() {
    // Sessions hold only a plain reference to the listener, so they are stopped before it goes.
    stopSessions();
}

std::shared_ptr<InputUdpListen> InputUdpListen::self() {
    return std::static_pointer_cast<InputUdpListen>(shared_from_this());
}

void InputUdpListen::start() {
    bindIpv4Any(socket, port, name);
    Logger::log(LOG_INFO, name + " started");
    startReceive();
}

void InputUdpListen::startReceive() {
    socket.async_receive_from(
        boost::asio::buffer(receiveBuffer), sender,
        [self = self()](const boost::system::error_code& ec, size_t size) { self->handleReceive(ec, size); });
}

void InputUdpListen::handleReceive(const boost::system::error_code& ec, size_t size) {
    // Closing the socket in onStop completes the pending receive with operation_aborted; neither
    // it nor a late handler after stop re-arms.
    if (stopped || ec == boost::asio::error::operation_aborted) {
        return;
    }
    try {
        if (ec) {
            receiveFailed(ec.message());
            return;
        }
        // Re-enables the one-time error log for the next run of failures.
        receiveFailing = false;
        // A null session (its start failed) drops this datagram, but receiving goes on.
        if (InputUdpSession* session = sessionOf(sender)) {
            session->feed(receiveBuffer.data(), size);
        }
        // Re-armed only after feeding, because receiveBuffer and sender are shared by the single
        // pending receive and a new one would overwrite them.
        startReceive();
    } catch (const std::exception& e) {
        receiveFailed(e.what());
    }
}

void InputUdpListen::receiveFailed(const std::string& reason) {
    try {
        if (!receiveFailing) {
            receiveFailing = true;
            logError(name + " receive error " + reason);
        }
        // A retry that throws comes back here and waits again, so receiving resumes after each
        // delay (1 s by default) instead of ending.
        retryTimer.expires_after(receiveRetryDelay);
        retryTimer.async_wait([self = self()](const boost::system::error_code& ec) {
            if (ec || self->stopped) {
                return;
            }
            try {
                self->startReceive();
            } catch (const std::exception& e) {
                self->receiveFailed(e.what());
            }
        });
    } catch (...) {
        // Out of memory even for the retry: this input receives nothing more.
    }
}

InputUdpSession* InputUdpListen::sessionOf(const boost::asio::ip::udp::endpoint& from) {
    const auto now = std::chrono::steady_clock::now();
    const auto found = sessions.find(from);
    if (found != sessions.end()) {
        // splice moves the node without invalidating iterators, so the position stored in the map
        // stays valid.
        recency.splice(recency.begin(), recency, found->second.position);
        found->second.lastHeard = now;
        return recency.front().get();
    }
    // With maxSessions 256 and 256 senders, a 257th stops the list's tail; that stop removes it,
    // so the count stays at 256 after the insert below.
    if (sessions.size() >= maxSessions && !recency.empty()) {
        recency.back()->stop();
    }
    auto session = makeSession(from);
    session->setName(name + " " + from.address().to_string() + ":" + std::to_string(from.port()));
    session->setConnectionLog(&connectionLog);
    recency.push_front(session);
    sessions.emplace(from, Sender{recency.begin(), now});
    // Inserted before start, so that a failing start's stop() finds and removes the entry through
    // removeSession.
    try {
        session->start();
    } catch (const std::exception& e) {
        // At the session's edge: this sender's session goes, its datagram with it.
        logError(session->getName() + " " + e.what());
        session->stop();
        return nullptr;
    }
    startIdleTimer();
    return session.get();
}

std::shared_ptr<InputUdpSession> InputUdpListen::makeSession(const boost::asio::ip::udp::endpoint& from) {
    return std::make_shared<InputUdpSession>(io, sink, *this, from);
}

void InputUdpListen::removeSession(InputUdpSession& session) {
    const auto found = sessions.find(session.sender());
    // Erases only when the entry still belongs to this session, so a stale stop cannot remove a
    // newer session of the same sender.
    if (found != sessions.end() && found->second.position->get() == &session) {
        recency.erase(found->second.position);
        sessions.erase(found);
    }
}

// The timer waits for the least recently heard sender to fall silent for the idle period.
void InputUdpListen::startIdleTimer() {
    if (idleTimerArmed || recency.empty()) {
        return;
    }
    // Each datagram moves its sender to the front, so the tail holds the oldest last-heard time:
    // heard at t=100 s with a 600 s period, the wait ends at t=700 s.
    idleTimer.expires_at(sessions.at(recency.back()->sender()).lastHeard + idleTimeout);
    idleTimer.async_wait([self = self()](const boost::system::error_code& ec) { self->handleIdleTimer(ec); });
    idleTimerArmed = true;
}

void InputUdpListen::handleIdleTimer(const boost::system::error_code& ec) {
    // Cleared first so that startIdleTimer below can arm the next wait.
    idleTimerArmed = false;
    if (stopped || ec == boost::asio::error::operation_aborted) {
        return;
    }
    try {
        const auto silentSince = std::chrono::steady_clock::now() - idleTimeout;
        // Each stop removes the tail, so the loop moves on to the next oldest sender and ends at
        // one heard within the period, or on an empty list.
        while (!recency.empty() && sessions.at(recency.back()->sender()).lastHeard <= silentSince) {
            recency.back()->stop();
        }
        startIdleTimer();
    } catch (const std::exception& e) {
        logError(name + " " + e.what());
    }
}

void InputUdpListen::stopSessions() {
    // Each stopping session removes itself: stop them from a copy, oldest sender first.
    std::vector<std::shared_ptr<InputUdpSession>> held(recency.rbegin(), recency.rend());
    for (const auto& session : held) {
        session->stop();
    }
}

void InputUdpListen::onStop() {
    stopSessions();
    connectionLog.flush();
    // Pending waits and the receive then complete with operation_aborted and return without
    // re-arming.
    idleTimer.cancel();
    retryTimer.cancel();
    boost::system::error_code ignored;
    socket.close(ignored);
    Logger::log(LOG_INFO, name + " stopped");
}

}  // namespace vantrel
