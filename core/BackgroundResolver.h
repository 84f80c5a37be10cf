// BackgroundResolver: host name look-ups, each on a thread of its own that nothing ever waits
// for, for every connection the program opens by name (the feed connectors, the UDP output, the
// outside-service clients). The I/O context's own resolver runs every look-up on one hidden
// thread and joins it when the context ends, so a name server that never answers held the
// program's stop, and every later look-up queued behind it. Here a look-up still running when
// its owner cancels it, or when its I/O context ends, simply drops its result when it comes.
//
//   - a numeric address is answered at once, without a thread; an empty host is refused with
//     "host not found" (the system would answer it with this machine);
//   - a name (with the family asked for) is looked up once at a time: asked for again while its
//     look-up runs, it waits for that look-up's answer, each asker with its own port, so a name
//     whose name server never answers holds one place however often it is asked for; spellings
//     that differ only in case or in trailing dots are one name here (the look-up is given the
//     first asker's spelling);
//   - at most maxRunning names are looked up at once; beyond, a look-up fails at once ("try
//     again"), and so does one whose thread cannot be made (with the system's reason), its place
//     given back;
//   - a look-up's thread holds back every signal, as Asio's own threads do: the program's stop
//     signals stay the main thread's, also while a look-up outlives the run;
//   - the port is a number, never a service name. Family::any asks for the IPv4 and IPv6
//     addresses of the kinds this machine has configured; Family::ipv4 for IPv4 addresses
//     whatever is configured, so that a name of loopback addresses works on a machine whose only
//     interface is loopback.
//
// An I/O context service (boost::asio::use_service), made at the first look-up on that context;
// resolve is called on the context's thread, and the handler runs there, never within resolve.
#pragma once

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel {

class BackgroundResolver : public boost::asio::execution_context::service {
  public:
    using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;
    using Handler = std::function<void(const boost::system::error_code&, Endpoints)>;
    enum class Family { any, ipv4 };
    // Runs body on a new thread that nobody joins; throws (std::system_error) when none can be
    // made.
    using ThreadStarter = std::function<void(std::function<void()> body)>;
    static constexpr size_t maxRunning = 16;
    // The service's identity for boost::asio::use_service.
    static inline boost::asio::execution_context::id id;

    explicit BackgroundResolver(boost::asio::execution_context& context);

    // A look-up under way; cancel drops its handler (it is then never called, unless its result
    // was already on its way).
    class Lookup {
      public:
        void cancel();

      private:
        friend class BackgroundResolver;
        struct Shared;
        std::shared_ptr<Shared> shared;
        Handler handler;    // under shared's mutex
        uint16_t port = 0;  // the port the answer's addresses carry
    };

    // Looks up host (port as a number) as above; handler gets the addresses, each with the port,
    // or the error, on io's thread.
    static std::shared_ptr<Lookup> resolve(boost::asio::io_context& io, const std::string& host,
                                           uint16_t port, Handler handler, Family family = Family::any);
    // Cancels the look-up that lookup holds, if any, and lets it go.
    static void cancel(std::shared_ptr<Lookup>& lookup);

    // Replaces how the look-up threads of this context are started (tests).
    void setThreadStarter(ThreadStarter starter) { startThread = std::move(starter); }

  private:
    // The I/O context ends: look-ups still running drop their results.
    void shutdown() override;

    std::shared_ptr<Lookup::Shared> shared;
    ThreadStarter startThread;
};

}  // namespace vantrel
