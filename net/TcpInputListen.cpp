#include "net/TcpInputListen.h"

#include "core/TestSettings.h"

namespace vantrel {

TcpInputListenSession::TcpInputListenSession(boost::asio::io_context& io, FrameSink& sink, Owner& owner,
                                             Clock clock)
    : TcpInputSession(io, sink, owner, false), owner(owner), clock(std::move(clock)) {}

void TcpInputListenSession::onStart() {
    lastHeard = clock();
    TcpInputSession::onStart();
}

void TcpInputListenSession::onClosed() {
    owner.removeSession(this);
}

std::chrono::steady_clock::duration TcpInputListen::defaultIdleForRoom() {
    return std::chrono::seconds(testSetting("FEEDER_IDLE_SECONDS", 60));
}

TcpInputListen::TcpInputListen(boost::asio::io_context& io, FrameSink& sink, uint16_t port,
                               std::chrono::steady_clock::duration idleForRoom, Clock clock)
    : AcceptingServer(io, port), sink(sink), idleForRoom(idleForRoom), clock(std::move(clock)) {
    setMaxSessions(maxFeeders);
    setMaxSessionsPerPeer(maxFeedersPerAddress);
}

std::shared_ptr<TcpInputListenSession> TcpInputListen::makeSession() {
    return std::make_shared<TcpInputListenSession>(io, sink, *this, clock);
}

std::optional<TcpInputListen::Silence> TcpInputListen::silenceOf(const TcpInputListenSession& session) const {
    const auto since = session.silentSince();
    const auto length = clock() - since;
    return Silence{since, length, length >= idleForRoom};
}

}  // namespace vantrel
