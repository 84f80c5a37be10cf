/*
 * Drives one UDP output through a small state machine. resolve() enters resolving and races the
 * background lookup against the timer. A usable answer fixes the target and enters sending; a
 * failure, a time-out or a send error enters waiting, whose timer calls resolve() again. Every
 * completion handler re-checks stopped and state, so a late callback from an earlier phase does
 * nothing. send() tries a non-blocking send_to first and falls back to counted asynchronous sends,
 * dropping beyond maxInFlight. onStop() returns to idle and cancels the timer, the lookup and the
 * socket.
 */
#include "net/UdpOutputConnect.h"

#include "core/Logger.h"
#include "core/TestSettings.h"
#include "net/BindSetup.h"

#include <boost/asio/error.hpp>

#include <exception>

namespace vantrel {

namespace {

constexpr uint32_t retrySeconds = 15;

std::string secondsText(std::chrono::milliseconds period) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(period).count());
}

}  // namespace

std::chrono::milliseconds UdpOutputConnect::defaultRetryDelay() {
    return std::chrono::seconds(testSetting("UDP_OUTPUT_RETRY_SECONDS", retrySeconds));
}

UdpOutputConnect::UdpOutputConnect(boost::asio::io_context& io, std::string host, uint16_t port,
                                   std::chrono::milliseconds retryDelay,
                                   std::chrono::milliseconds resolveTimeout, size_t maxInFlight)
    : host(std::move(host)),
      port(port),
      retryDelay(retryDelay),
      resolveTimeout(resolveTimeout),
      maxInFlight(maxInFlight),
      io(io),
      socket(io),
      timer(io) {}

std::shared_ptr<UdpOutputConnect> UdpOutputConnect::self() {
    return std::static_pointer_cast<UdpOutputConnect>(shared_from_this());
}

// A failure retries through scheduleReconnect() unless the output is stopped or already waiting;
// when waiting, a wait is already armed and is left as it is. Only std::exception is caught.
template <typename Body>
void UdpOutputConnect::guard(Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        try {
            logError(name + " " + e.what());
            if (!stopped && state != State::waiting) {
                scheduleReconnect();
            }
        } catch (...) {
            state = State::idle;  // out of memory even for the wait: this output sends nothing more
        }
    }
}

void UdpOutputConnect::start() {
    boost::system::error_code ec;
    socket.open(boost::asio::ip::udp::v4(), ec);
    throwIfFailed(ec, name, "open");
    // A datagram the socket cannot take at once waits in an asynchronous send instead.
    socket.non_blocking(true, ec);
    throwIfFailed(ec, name, "non_blocking");
    resolve();
}

void UdpOutputConnect::resolve() {
    state = State::resolving;
    BackgroundResolver::cancel(lookup);
    lookup = BackgroundResolver::resolve(
        io, host, port,
        [self = self()](const boost::system::error_code& ec, BackgroundResolver::Endpoints endpoints) {
            self->guard([&] { self->handleResolve(ec, endpoints); });
        },
        BackgroundResolver::Family::ipv4);
    // The one timer is the time-out here and the retry wait later. expires_after cancels any wait
    // still pending on it, which then completes with operation_aborted and is ignored.
    timer.expires_after(resolveTimeout);
    timer.async_wait([self = self()](const boost::system::error_code& ec) {
        self->guard([&] { self->handleResolveTimer(ec); });
    });
}

void UdpOutputConnect::handleResolve(const boost::system::error_code& ec,
                                     const BackgroundResolver::Endpoints& endpoints) {
    // A late answer (after the time-out, or after stop) changes nothing.
    if (stopped || state != State::resolving || ec == boost::asio::error::operation_aborted) {
        return;
    }
    lookup.reset();
    timer.cancel();
    if (ec || endpoints.empty()) {
        // An empty answer without an error is reported as host_not_found, so the log line still
        // has a reason.
        const boost::system::error_code reason = ec ? ec : boost::asio::error::host_not_found;
        logError(name + " can't resolve host " + host + " " + reason.message());
        scheduleReconnect();
        return;
    }
    // Only the first address is used, and it is paired with the configured port.
    target = boost::asio::ip::udp::endpoint(endpoints.front().address(), port);
    state = State::sending;
    Logger::log(LOG_INFO, name + " start sending");
}

void UdpOutputConnect::handleResolveTimer(const boost::system::error_code& ec) {
    if (stopped || state != State::resolving || ec == boost::asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        logError(name + " resolve timer " + ec.message());
        // A timer error other than cancellation only logs; the state stays resolving, so the
        // lookup's own answer can still arrive.
        return;
    }
    BackgroundResolver::cancel(lookup);
    logError(name + " resolve host " + host + " timeout");
    scheduleReconnect();
}

void UdpOutputConnect::scheduleReconnect() {
    // Setting waiting first makes any resolve answer or send completion still pending return
    // early.
    state = State::waiting;
    Logger::log(LOG_INFO, name + " try resolve in " + secondsText(retryDelay) + " seconds");
    timer.expires_after(retryDelay);
    timer.async_wait([self = self()](const boost::system::error_code& ec) {
        self->guard([&] { self->handleReconnectTimer(ec); });
    });
}

void UdpOutputConnect::handleReconnectTimer(const boost::system::error_code& ec) {
    if (stopped || state != State::waiting || ec == boost::asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        logError(name + " reconnect timer " + ec.message());
        return;
    }
    resolve();
}

void UdpOutputConnect::send(const SharedBuffer& buffer) {
    if (stopped || state != State::sending || !buffer) {
        return;
    }
    try {
        // Sending directly only while no asynchronous send is pending keeps datagrams in order;
        // otherwise this one would overtake those waiting.
        if (inFlight == 0) {
            boost::system::error_code ec;
            socket.send_to(boost::asio::buffer(buffer->data(), buffer->size()), target, 0, ec);
            // Success, and any error other than would-block, end here; only a full socket buffer
            // falls through to an asynchronous send.
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) {
                if (ec) {
                    sendFailed(ec);
                }
                return;
            }
        }
        sendPending(buffer);
    } catch (const std::exception& e) {
        logError(name + " " + e.what());
        dropBuffer();
    }
}

void UdpOutputConnect::sendPending(const SharedBuffer& buffer) {
    if (inFlight >= maxInFlight) {
        dropBuffer();
        return;
    }
    socket.async_send_to(boost::asio::buffer(buffer->data(), buffer->size()), target,
                         [self = self(), buffer](const boost::system::error_code& ec, size_t) {
                             self->guard([&] { self->handleWrite(ec); });
                         });
    ++inFlight;
}

void UdpOutputConnect::dropBuffer() {
    ++dropped;
    // The post-increment makes the warning fire only on the first drop of a burst. For example,
    // drops 1, 2 and 3 log once, and handleWrite() reports 3 when inFlight reaches 0.
    if (droppedThisBurst++ == 0) {
        Logger::log(LOG_WARNING, name + " too many datagrams in flight: dropping");
    }
}

void UdpOutputConnect::handleWrite(const boost::system::error_code& ec) {
    --inFlight;
    if (inFlight == 0 && droppedThisBurst != 0) {
        Logger::log(LOG_WARNING, name + " dropped " + std::to_string(droppedThisBurst) + " datagrams");
        droppedThisBurst = 0;
    }
    // After the first failure the sends still pending fail alike: only the first one counts.
    if (stopped || state != State::sending || !ec || ec == boost::asio::error::operation_aborted) {
        return;
    }
    sendFailed(ec);
}

void UdpOutputConnect::sendFailed(const boost::system::error_code& ec) {
    logError(name + " write " + ec.message());
    scheduleReconnect();
}

void UdpOutputConnect::onStop() {
    state = State::idle;
    timer.cancel();
    BackgroundResolver::cancel(lookup);
    boost::system::error_code ignored;
    socket.close(ignored);
}

}  // namespace vantrel
