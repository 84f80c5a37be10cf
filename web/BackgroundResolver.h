// BackgroundResolver: host name look-ups for the outside-service clients, each on a thread of its
// own that nothing ever waits for. The I/O context's own resolver runs every look-up on one
// hidden thread and joins it when the context ends, so a name server that never answers held
// the program's stop (and every later look-up queued behind it). Here a look-up still running
// when its client is closed, or when its I/O context ends, simply drops its result when it
// comes. At most maxRunning look-ups run at once; beyond, a look-up fails at once ("try again").
//
// An I/O context service (boost::asio::use_service), made at the first look-up on that context;
// resolve is called on the context's thread, and the handler runs there.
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
    static constexpr size_t maxRunning = 16;
    // The service's identity for boost::asio::use_service.
    static inline boost::asio::execution_context::id id;

    explicit BackgroundResolver(boost::asio::execution_context& context);

    // A look-up under way; cancel drops its handler (it is then never called).
    class Lookup {
      public:
        void cancel();

      private:
        friend class BackgroundResolver;
        struct Shared;
        std::shared_ptr<Shared> shared;
        Handler handler;  // under shared's mutex
    };

    // Looks up host (the addresses of the stream sockets that this machine can use, port as a
    // number) on a thread of its own; handler gets the addresses, or the error, on io's thread.
    static std::shared_ptr<Lookup> resolve(boost::asio::io_context& io, const std::string& host,
                                           uint16_t port, Handler handler);

  private:
    // The I/O context ends: look-ups still running drop their results.
    void shutdown() override;

    std::shared_ptr<Lookup::Shared> shared;
};

}  // namespace vantrel
