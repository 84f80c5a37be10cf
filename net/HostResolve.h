// asyncResolveIpv4: the one way the connectors and the UDP output turn a configured host into
// IPv4 addresses. The port is given as a numeric service (no service-name look-up), and the
// "address configured" flag is not set, so a host that resolves only to loopback addresses works
// on a machine whose only interface is loopback. An empty host is refused with "host not found":
// the system's resolver would answer it with the loopback address. Free function template over
// the resolver's protocol (TCP or UDP); the handler runs on the resolver's I/O context with
// (error_code, results). Main thread only.
#pragma once

#include <boost/asio/error.hpp>
#include <boost/asio/ip/basic_resolver.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <string>
#include <utility>

namespace vantrel {

template <typename Protocol, typename Handler>
void asyncResolveIpv4(boost::asio::ip::basic_resolver<Protocol>& resolver, const std::string& host,
                      uint16_t port, Handler&& handler) {
    using Resolver = boost::asio::ip::basic_resolver<Protocol>;
    if (host.empty()) {
        boost::asio::post(resolver.get_executor(), [handler = std::forward<Handler>(handler)]() mutable {
            handler(boost::system::error_code(boost::asio::error::host_not_found),
                    typename Resolver::results_type());
        });
        return;
    }
    resolver.async_resolve(Protocol::v4(), host, std::to_string(port), Resolver::numeric_service,
                           std::forward<Handler>(handler));
}

}  // namespace vantrel
