/*
 * Runs each getaddrinfo on a detached thread and posts the result to the I/O context's thread. A
 * Lookup, its thread and the service share one Shared, whose mutex guards the running count, the
 * io pointer and every handler. Each handler is taken by swapping it out, so the thread's result,
 * cancel and shutdown use it at most once between them. Handlers are freed after the mutex is let
 * go.
 */
#include "web/BackgroundResolver.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vantrel {

// What the service and its look-ups share; outlives the service while look-ups run.
struct BackgroundResolver::Lookup::Shared {
    std::mutex mutex;
    boost::asio::io_context* io = nullptr;  // null once the context has ended
    // This counts look-ups between their start and their result, and resolve refuses new ones once
    // it reaches maxRunning.
    size_t running = 0;
    std::vector<std::weak_ptr<Lookup>> lookups;  // those whose handler may still be set
};

namespace {

// Turns a getaddrinfo failure into an asio error. EAI_SYSTEM carries the errno saved right after
// the call, and any code not listed reads as host not found.
boost::system::error_code lookupError(int code, int savedErrno) {
    namespace error = boost::asio::error;
    switch (code) {
        case EAI_AGAIN:
            return error::host_not_found_try_again;
        case EAI_SERVICE:
            return error::service_not_found;
        case EAI_FAMILY:
            return error::address_family_not_supported;
        case EAI_MEMORY:
            return error::no_memory;
        case EAI_SYSTEM:
            return {savedErrno, boost::system::system_category()};
        default:
            return error::host_not_found;
    }
}

}  // namespace

BackgroundResolver::BackgroundResolver(boost::asio::execution_context& context)
    : boost::asio::execution_context::service(context), shared(std::make_shared<Lookup::Shared>()) {
    // This assumes the context is an io_context, as it is when resolve makes the service through
    // use_service.
    shared->io = &static_cast<boost::asio::io_context&>(context);
}

void BackgroundResolver::shutdown() {
    // The handlers (and the clients they hold) go now, while the context still stands.
    std::vector<Handler> dropped;
    // The handlers moved into dropped are destroyed after this lock is released, since dropped is
    // declared first. With io null, threads that finish later post nothing.
    std::lock_guard lock(shared->mutex);
    shared->io = nullptr;
    for (const auto& weak : shared->lookups) {
        if (const auto lookup = weak.lock(); lookup && lookup->handler) {
            dropped.push_back(std::move(lookup->handler));
            lookup->handler = nullptr;
        }
    }
    shared->lookups.clear();
}

void BackgroundResolver::Lookup::cancel() {
    Handler dropped;  // freed outside the lock
    std::lock_guard lock(shared->mutex);
    dropped.swap(handler);
}

std::shared_ptr<BackgroundResolver::Lookup> BackgroundResolver::resolve(boost::asio::io_context& io,
                                                                        const std::string& host,
                                                                        uint16_t port, Handler handler) {
    auto lookup = std::make_shared<Lookup>();
    lookup->shared = boost::asio::use_service<BackgroundResolver>(io).shared;
    lookup->handler = std::move(handler);
    {
        std::lock_guard lock(lookup->shared->mutex);
        // Expired entries are pruned at each look-up, so dead ones do not pile up.
        std::erase_if(lookup->shared->lookups, [](const auto& weak) { return weak.expired(); });
        if (lookup->shared->running >= maxRunning) {
            // At the bound the handler still runs, with try-again, but it is posted rather than
            // called inline. The returned Lookup holds no handler, so cancel does nothing.
            boost::asio::post(io, [handler = std::move(lookup->handler)] {
                handler(boost::asio::error::host_not_found_try_again, {});
            });
            return lookup;
        }
        ++lookup->shared->running;
        lookup->shared->lookups.push_back(lookup);
    }
    // The thread holds the Lookup, and through it Shared, so both outlive the service and the
    // context while it runs.
    std::thread([lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        // The port is given as a number, and only address families configured on this machine are
        // returned.
        hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        const int code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        // errno is read here, before anything else can change it.
        const int savedErrno = errno;
        Endpoints endpoints;
        for (const addrinfo* entry = code == 0 ? found : nullptr; entry != nullptr; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6) {
                boost::asio::ip::tcp::endpoint endpoint;
                std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
                endpoint.resize(entry->ai_addrlen);
                endpoints.push_back(endpoint);
            }
        }
        if (found != nullptr) {
            ::freeaddrinfo(found);
        }
        const boost::system::error_code error =
            code == 0 ? boost::system::error_code() : lookupError(code, savedErrno);
        Handler handler;
        std::lock_guard lock(lookup->shared->mutex);
        --lookup->shared->running;
        // The handler is swapped out under the lock, so whichever of this, cancel or shutdown
        // comes first takes it, and the others find it empty.
        handler.swap(lookup->handler);
        if (lookup->shared->io != nullptr && handler) {
            boost::asio::post(*lookup->shared->io, [handler = std::move(handler), error,
                                                    endpoints = std::move(endpoints)]() mutable {
                handler(error, std::move(endpoints));
            });
        }
    }).detach();
    return lookup;
}

}  // namespace vantrel
