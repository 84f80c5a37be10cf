#include "core/BackgroundResolver.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

namespace vantrel {

// What the service and its look-ups share; outlives the service while look-ups run.
struct BackgroundResolver::Lookup::Shared {
    std::mutex mutex;
    boost::asio::io_context* io = nullptr;  // null once the context has ended
    size_t running = 0;
    std::vector<std::weak_ptr<Lookup>> lookups;  // those whose handler may still be set
};

namespace {

using Endpoints = BackgroundResolver::Endpoints;
using Family = BackgroundResolver::Family;

struct Answer {
    boost::system::error_code error;
    Endpoints endpoints;
};

boost::system::error_code lookupError(int code, int savedErrno) {
    namespace error = boost::asio::error;
    switch (code) {
        case EAI_AGAIN:
            return error::host_not_found_try_again;
        case EAI_FAIL:
            return error::no_recovery;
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

// The answers that need no name server: a refused empty host, a numeric address.
std::optional<Answer> answerAtOnce(const std::string& host, uint16_t port, Family family) {
    if (host.empty()) {
        return Answer{boost::asio::error::host_not_found, {}};
    }
    boost::system::error_code ec;
    const boost::asio::ip::address address =
        family == Family::ipv4 ? boost::asio::ip::address(boost::asio::ip::make_address_v4(host, ec))
                               : boost::asio::ip::make_address(host, ec);
    if (ec) {
        return std::nullopt;
    }
    return Answer{{}, {boost::asio::ip::tcp::endpoint(address, port)}};
}

// The system's look-up; blocks for as long as the name server takes.
Answer lookUp(const std::string& host, uint16_t port, Family family) {
    addrinfo hints{};
    hints.ai_family = family == Family::ipv4 ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (family == Family::ipv4 ? 0 : AI_ADDRCONFIG);
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    const int savedErrno = errno;
    Answer answer;
    for (const addrinfo* entry = code == 0 ? found : nullptr; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6) {
            boost::asio::ip::tcp::endpoint endpoint;
            std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
            endpoint.resize(entry->ai_addrlen);
            answer.endpoints.push_back(endpoint);
        }
    }
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    if (code != 0) {
        answer.error = lookupError(code, savedErrno);
    }
    return answer;
}

void postAnswer(boost::asio::io_context& io, BackgroundResolver::Handler handler, Answer answer) {
    boost::asio::post(io, [handler = std::move(handler), answer = std::move(answer)]() mutable {
        handler(answer.error, std::move(answer.endpoints));
    });
}

// Every signal held back on the calling thread while it lives, so that a thread made meanwhile
// starts with them all held back.
class AllSignalsHeld {
  public:
    AllSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
    }
    ~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    AllSignalsHeld(const AllSignalsHeld&) = delete;
    AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

  private:
    sigset_t previous;
};

// A look-up's thread takes no signal, as Asio's own threads take none: the stop signals stay the
// main thread's, also after the run, when a look-up that never ends outlives the signal set.
void startDetached(std::function<void()> body) {
    const AllSignalsHeld held;
    std::thread(std::move(body)).detach();
}

}  // namespace

BackgroundResolver::BackgroundResolver(boost::asio::execution_context& context)
    : boost::asio::execution_context::service(context),
      shared(std::make_shared<Lookup::Shared>()),
      startThread(startDetached) {
    shared->io = &static_cast<boost::asio::io_context&>(context);
}

void BackgroundResolver::shutdown() {
    // The handlers (and the clients they hold) go now, while the context still stands.
    std::vector<Handler> dropped;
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

void BackgroundResolver::cancel(std::shared_ptr<Lookup>& lookup) {
    if (const auto dropped = std::move(lookup)) {
        dropped->cancel();
    }
}

std::shared_ptr<BackgroundResolver::Lookup> BackgroundResolver::resolve(boost::asio::io_context& io,
                                                                        const std::string& host,
                                                                        uint16_t port, Handler handler,
                                                                        Family family) {
    BackgroundResolver& service = boost::asio::use_service<BackgroundResolver>(io);
    auto lookup = std::make_shared<Lookup>();
    lookup->shared = service.shared;
    if (auto answer = answerAtOnce(host, port, family)) {
        postAnswer(io, std::move(handler), std::move(*answer));
        return lookup;
    }
    Lookup::Shared& state = *lookup->shared;
    bool full = false;
    {
        std::lock_guard lock(state.mutex);
        std::erase_if(state.lookups, [](const auto& weak) { return weak.expired(); });
        full = state.running >= maxRunning;
        if (!full) {
            ++state.running;
            lookup->handler = std::move(handler);
            state.lookups.push_back(lookup);
        }
    }
    if (full) {
        postAnswer(io, std::move(handler), {boost::asio::error::host_not_found_try_again, {}});
        return lookup;
    }
    try {
        service.startThread([lookup, host, port, family] {
            Answer answer = lookUp(host, port, family);
            Handler handler;
            std::lock_guard lock(lookup->shared->mutex);
            --lookup->shared->running;
            handler.swap(lookup->handler);
            if (lookup->shared->io != nullptr && handler) {
                postAnswer(*lookup->shared->io, std::move(handler), std::move(answer));
            }
        });
    } catch (const std::exception& e) {
        // No thread: the place is given back, and the look-up has failed.
        const auto* systemError = dynamic_cast<const std::system_error*>(&e);
        const boost::system::error_code error =
            systemError != nullptr
                ? boost::system::error_code(systemError->code().value(), boost::system::generic_category())
                : boost::system::error_code(boost::asio::error::no_memory);
        Handler failed;
        {
            std::lock_guard lock(state.mutex);
            --state.running;
            failed.swap(lookup->handler);
            std::erase_if(state.lookups, [&](const auto& weak) { return weak.lock() == lookup; });
        }
        if (failed) {
            postAnswer(io, std::move(failed), {error, {}});
        }
    }
    return lookup;
}

}  // namespace vantrel
