/*
 * Keeps one TCP connection to a host and port. It resolves the host in the background (IPv4 only),
 * connects to the first address found, and hands the connected socket to a session made by the
 * client. On any failure it releases the session and waits a ReconnectDelay, which grows with each
 * wait, before it starts over. Each step arms the one timer as its time-out and tags its handlers
 * with a fresh generation number, so handlers of an earlier step find their number stale and
 * return. Every handler runs inside guard, which turns an exception into an error log, a release
 * and a reconnect wait.
 */
#include "net/TcpConnector.h"

#include "core/Logger.h"
#include "core/TestSettings.h"

#include <boost/asio/error.hpp>

namespace vantrel {

namespace asio = boost::asio;
using asio::ip::tcp;

// Resolve and connect time out after 10 s, and one reconnect second is 1000 ms; each can be
// overridden by a test setting, so that tests can shorten the waits.
TcpConnector::Settings TcpConnector::Settings::standard() {
    Settings settings;
    settings.resolveTimeout = std::chrono::milliseconds(testSetting("RESOLVE_TIMEOUT_MS", 10000));
    settings.connectTimeout = std::chrono::milliseconds(testSetting("CONNECT_TIMEOUT_MS", 10000));
    settings.reconnectSecond = std::chrono::milliseconds(testSetting("RECONNECT_SECOND_MS", 1000));
    return settings;
}

TcpConnector::TcpConnector(asio::io_context& io, Client& client, std::string host, uint16_t port,
                           Settings settings)
    : io(io),
      client(client),
      timer(io),
      host(std::move(host)),
      port(port),
      settings(std::move(settings)),
      delay(this->settings.random) {}

TcpConnector::~TcpConnector() {
    stop();
}

template <typename Body>
void TcpConnector::guard(Body&& body) noexcept {
    // A throwing body falls through to the release and reconnect below; a body that returns
    // normally skips them. The nested try makes sure a failing log still reaches the release.
    try {
        body();
        return;
    } catch (const std::exception& e) {
        try {
            logError(name + " " + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    try {
        releaseSession();
        if (!stopped) {
            scheduleReconnect();
        }
    } catch (...) {
        // Out of memory even for the wait: this connector tries no more.
    }
}

void TcpConnector::start(const std::string& connectorName) {
    name = connectorName;
    stopped = false;
    guard([this] { startAttempt(); });
}

void TcpConnector::stop() {
    stopped = true;
    // Bumping the generation makes every handler still pending return without acting.
    ++generation;
    timer.cancel();
    BackgroundResolver::cancel(lookup);
    releaseSession();
}

void TcpConnector::sessionClosed(const TcpSession* closed) {
    // releaseSession moves the session out before stopping it, so the stop's own call here finds
    // no match and schedules nothing.
    if (closed == nullptr || closed != session.get()) {
        return;  // a dropped session, or the one being released
    }
    session.reset();
    if (!stopped) {
        guard([this] { scheduleReconnect(); });
    }
}

TcpSession* TcpConnector::connectedSession() const {
    // Null while the connect is still pending, or once the session has closed.
    return session && !session->isClosed() ? session.get() : nullptr;
}

void TcpConnector::startAttempt() {
    const Generation attempt = ++generation;
    // A lookup still running for an earlier attempt is cancelled, so only one is ever pending.
    BackgroundResolver::cancel(lookup);
    lookup = BackgroundResolver::resolve(
        io, host, port,
        [self = shared_from_this(), attempt](const boost::system::error_code& ec,
                                             BackgroundResolver::Endpoints endpoints) {
            // The lambda captures by reference, which holds because guard runs it synchronously
            // inside this handler.
            self->guard([&] { self->handleResolve(attempt, ec, endpoints); });
        },
        BackgroundResolver::Family::ipv4);
    timer.expires_after(settings.resolveTimeout);
    timer.async_wait([self = shared_from_this(), attempt](const boost::system::error_code& ec) {
        self->guard([&] { self->handleResolveTimer(attempt, ec); });
    });
}

void TcpConnector::handleResolve(Generation attempt, const boost::system::error_code& ec,
                                 const BackgroundResolver::Endpoints& endpoints) {
    if (!current(attempt) || ec == asio::error::operation_aborted) {
        return;
    }
    lookup.reset();
    // Cancelling the resolve time-out makes its handler see operation_aborted.
    timer.cancel();
    if (ec || endpoints.empty()) {
        // An empty list that comes with no error is reported as host_not_found.
        const boost::system::error_code reason = ec ? ec : asio::error::host_not_found;
        logError(name + " can't resolve host " + host + " " + reason.message());
        scheduleReconnect();
        return;
    }
    // Only the first address is tried; if it fails, the connector waits and resolves again.
    connect(endpoints.front());
}

void TcpConnector::handleResolveTimer(Generation attempt, const boost::system::error_code& ec) {
    if (!current(attempt) || ec == asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        logError(name + " resolve timer " + ec.message());
    } else {
        logError(name + " resolve host " + host + " timeout");
    }
    // Again at once, without waiting and without growing the wait.
    startAttempt();
}

void TcpConnector::connect(const tcp::endpoint& endpoint) {
    // A new generation here makes the handlers of the finished resolve step stale.
    const Generation attempt = ++generation;
    session = client.makeSession(*this);
    Logger::log(LOG_INFO, name + " connecting " + endpoint.address().to_string() + ":" +
                              std::to_string(endpoint.port()));
    tcp::socket& socket = session->getSocket();
    boost::system::error_code ec;
    // The non-throwing open sends a failure to the log and the reconnect wait instead of through
    // guard.
    socket.open(endpoint.protocol(), ec);
    if (ec) {
        releaseSession();
        logError(name + " connect host " + hostAndPort() + " error " + ec.message());
        scheduleReconnect();
        return;
    }
    socket.async_connect(endpoint, [self = shared_from_this(), attempt](const boost::system::error_code& ec) {
        self->guard([&] { self->handleConnect(attempt, ec); });
    });
    timer.expires_after(settings.connectTimeout);
    timer.async_wait([self = shared_from_this(), attempt](const boost::system::error_code& ec) {
        self->guard([&] { self->handleConnectTimer(attempt, ec); });
    });
}

void TcpConnector::handleConnect(Generation attempt, const boost::system::error_code& ec) {
    if (!current(attempt) || ec == asio::error::operation_aborted) {
        return;
    }
    timer.cancel();
    if (ec) {
        releaseSession();
        logError(name + " connect host " + hostAndPort() + " error " + ec.message());
        scheduleReconnect();
        return;
    }
    ++generation;  // this attempt is over: its time-out, if already due, does nothing
    delay.reset();
    // The local copy keeps the session alive even if its start leads to sessionClosed clearing the
    // member.
    const std::shared_ptr<TcpSession> started = session;
    started->setName(name);
    started->start();
}

void TcpConnector::handleConnectTimer(Generation attempt, const boost::system::error_code& ec) {
    if (!current(attempt) || ec == asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        // The connect goes on without a time-out; its own completion decides.
        logError(name + "Connect timer " + ec.message());
        // The timer is not re-armed here, so the connect has no time-out from now on.
        return;
    }
    // Closing the socket aborts the connect, and its handler then sees operation_aborted.
    releaseSession();
    logError(name + " host " + hostAndPort() + " connect timeout");
    scheduleReconnect();
}

void TcpConnector::scheduleReconnect() {
    // Makes any resolve or connect handler still pending stale.
    const Generation attempt = ++generation;
    const uint32_t seconds = delay.take();
    Logger::log(LOG_INFO, name + " reconnect in " + std::to_string(seconds) + " seconds");
    // take() returning 20 with a reconnect second of 1000 ms waits 20 000 ms; a test setting of 1
    // ms makes that wait 20 ms.
    timer.expires_after(seconds * settings.reconnectSecond);
    timer.async_wait([self = shared_from_this(), attempt](const boost::system::error_code& ec) {
        self->guard([&] { self->handleReconnectTimer(attempt, ec); });
    });
}

void TcpConnector::handleReconnectTimer(Generation attempt, const boost::system::error_code& ec) {
    if (!current(attempt) || ec == asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        // Never give up for good: wait again.
        logError(name + " reconnect timeout " + ec.message());
        // The delay grows again here, exactly as after a failed attempt.
        scheduleReconnect();
        return;
    }
    startAttempt();
}

void TcpConnector::releaseSession() {
    if (auto held = std::move(session)) {
        // A started session logs " disconnected" (its call to sessionClosed() finds it released);
        // the socket of a pending connect is closed, which aborts the connect.
        held->stop();
        boost::system::error_code ignored;
        // The close's error, if any, is ignored; the session is already released.
        held->getSocket().close(ignored);
    }
}

std::string TcpConnector::hostAndPort() const {
    return host + ":" + std::to_string(port);
}

}  // namespace vantrel
