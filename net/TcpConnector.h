// TcpConnector: the reconnecting engine shared by every connection the server opens itself (the
// TCP input connector, the TCP output connector and the ACARS input connector). It resolves the
// configured host, connects to the first address, starts the session its owner made for the
// attempt, and whenever the name cannot be resolved, the connection cannot be made or the
// session ends, tries again after the growing, jittered wait of ReconnectDelay.
//
//   resolve   IPv4, the port as a number, on a thread that nothing waits for (BackgroundResolver),
//             10 s time-out; an error waits and retries (ERROR "<name> can't resolve host <host>
//             <reason>"); the time-out retries at once without waiting (ERROR "<name> resolve
//             host <host> timeout"), and the retry waits on the look-up still running, so a name
//             that never resolves holds one look-up however often it times out.
//   connect   INFO "<name> connecting <address>:<port>", 10 s time-out; an error waits and
//             retries (ERROR "<name> connect host <host>:<port> error <reason>"), so does the
//             time-out (ERROR "<name> host <host>:<port> connect timeout").
//   connected the back-off goes back to 10 s; the session is named after the connector and
//             started (it logs " connected"); its stop calls sessionClosed(), which waits and
//             retries.
//   waiting   INFO "<name> reconnect in <seconds> seconds", then a new resolve.
//
// Every attempt carries a generation: a completion (resolve, connect, timer) of an attempt that
// is no longer current does nothing, so a connect completing together with its time-out neither
// starts a dropped session nor cancels the new wait. stop() closes the socket of a pending
// connect too, so nothing keeps the I/O context busy afterwards.
//
// Held by its owner (see ConnectingServer) through a shared pointer; each pending operation
// holds one more, so the engine outlives its owner's last reference until its completions have
// run, but it calls its owner (Client) only while not stopped, and the owner stops it before it
// goes. Sessions refer to it by plain reference and call sessionClosed() from their onStop().
// Main thread only.
#pragma once

#include "core/BackgroundResolver.h"
#include "net/ReconnectDelay.h"
#include "net/TcpSession.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel {

class TcpConnector : public std::enable_shared_from_this<TcpConnector> {
  public:
    struct Settings {
        std::chrono::milliseconds resolveTimeout{10000};
        std::chrono::milliseconds connectTimeout{10000};
        // The length of one second of the reconnect wait: the log still counts whole seconds.
        std::chrono::milliseconds reconnectSecond{1000};
        ReconnectDelay::RandomSource random;  // null: the standard source

        // The production values, or the test-only ones of VANTREL_TEST_RESOLVE_TIMEOUT_MS,
        // VANTREL_TEST_CONNECT_TIMEOUT_MS and VANTREL_TEST_RECONNECT_SECOND_MS.
        static Settings standard();
    };

    // What the owner supplies: a new, closed session for each connection attempt. The session
    // must call sessionClosed() when it stops.
    class Client {
      public:
        virtual std::shared_ptr<TcpSession> makeSession(TcpConnector& connector) = 0;

      protected:
        ~Client() = default;
    };

    TcpConnector(boost::asio::io_context& io, Client& client, std::string host, uint16_t port,
                 Settings settings = Settings::standard());
    ~TcpConnector();
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // Begins the first attempt; name prefixes every log line and names the sessions.
    void start(const std::string& name);
    // Ends every activity, stops a started session (it logs " disconnected") and closes the
    // socket of a pending connect. Nothing is retried afterwards. Idempotent.
    void stop();

    // Called by a session of this connector when it stops: wait, then try again.
    void sessionClosed(const TcpSession* closed);

    // The started session, or null while resolving, connecting or waiting.
    TcpSession* connectedSession() const;

    const std::string& getHost() const { return host; }
    uint16_t getPort() const { return port; }

  private:
    using Generation = uint64_t;

    // Runs a completion handler of this connector: an exception is logged with the connector's
    // name and ends in a new attempt after the wait.
    template <typename Body>
    void guard(Body&& body) noexcept;

    void startAttempt();
    void handleResolve(Generation attempt, const boost::system::error_code& ec,
                       const BackgroundResolver::Endpoints& endpoints);
    void handleResolveTimer(Generation attempt, const boost::system::error_code& ec);
    void connect(const boost::asio::ip::tcp::endpoint& endpoint);
    void handleConnect(Generation attempt, const boost::system::error_code& ec);
    void handleConnectTimer(Generation attempt, const boost::system::error_code& ec);
    void scheduleReconnect();
    void handleReconnectTimer(Generation attempt, const boost::system::error_code& ec);
    // Stops the held session when it was started, closes its socket and drops it.
    void releaseSession();
    // Whether a completion belongs to the current attempt of a running connector.
    bool current(Generation attempt) const { return !stopped && attempt == generation; }
    std::string hostAndPort() const;

    boost::asio::io_context& io;
    Client& client;
    std::shared_ptr<BackgroundResolver::Lookup> lookup;  // the host's, while it runs
    // One timer for the resolve time-out, the connect time-out and the reconnect wait in turn.
    boost::asio::steady_timer timer;
    std::shared_ptr<TcpSession> session;
    std::string name;
    std::string host;
    uint16_t port;
    Settings settings;
    ReconnectDelay delay;
    Generation generation = 0;
    bool stopped = true;
};

}  // namespace vantrel
