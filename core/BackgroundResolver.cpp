#include "core/BackgroundResolver.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <netdb.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vantrel {

namespace {

using Endpoints = BackgroundResolver::Endpoints;
using Family = BackgroundResolver::Family;

struct Answer {
    boost::system::error_code error;
    Endpoints endpoints;
};

void postAnswer(boost::asio::io_context& io, BackgroundResolver::Handler handler, Answer answer) {
    boost::asio::post(io, [handler = std::move(handler), answer = std::move(answer)]() mutable {
        handler(answer.error, std::move(answer.endpoints));
    });
}

}  // namespace

// What the service and its look-ups share; outlives the service while look-ups run.
struct BackgroundResolver::Lookup::Shared {
    // A name (as sameNameKey gives it) and the family asked for: one running look-up each, however
    // often and however spelt it is asked for.
    using Query = std::pair<std::string, Family>;

    std::mutex mutex;
    boost::asio::io_context* io = nullptr;  // null once the context has ended
    // The queries being looked up (at most maxRunning), each with the look-ups waiting for it;
    // a cancelled one is dropped from its list when the query is asked for again.
    std::map<Query, std::vector<std::shared_ptr<Lookup>>> running;

    // The query's look-up has ended: every look-up still waiting for it gets the answer, with the
    // port it asked for, and the query's place is free again.
    void answer(const Query& query, const Answer& answer) {
        std::vector<std::shared_ptr<Lookup>> waiting;
        std::lock_guard lock(mutex);
        if (const auto found = running.find(query); found != running.end()) {
            waiting.swap(found->second);
            running.erase(found);
        }
        for (const auto& lookup : waiting) {
            if (io != nullptr && lookup->handler) {
                Answer own = answer;
                for (auto& endpoint : own.endpoints) {
                    endpoint.port(lookup->port);
                }
                postAnswer(*io, std::exchange(lookup->handler, nullptr), std::move(own));
            }
        }
    }
};

namespace {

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

// The name as the running look-ups are keyed: in lower case, without trailing dots, so that "Feed.",
// "FEED" and "feed" share one look-up, and a name of dots only is keyed by the empty text (which no
// other name has: an empty host never reaches a look-up).
std::string sameNameKey(const std::string& host) {
    std::string key = host.substr(0, host.find_last_not_of('.') + 1);
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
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

// The system's look-up, the addresses without a port; blocks for as long as the name server takes.
Answer lookUp(const std::string& host, Family family) {
    addrinfo hints{};
    hints.ai_family = family == Family::ipv4 ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = family == Family::ipv4 ? 0 : AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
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
    // The handlers (and the clients they hold) go now, while the context still stands; the
    // look-ups still running find nobody waiting when they end.
    std::map<Lookup::Shared::Query, std::vector<std::shared_ptr<Lookup>>> running;
    std::vector<Handler> dropped;
    std::lock_guard lock(shared->mutex);
    shared->io = nullptr;
    running.swap(shared->running);
    for (const auto& [query, waiting] : running) {
        for (const auto& lookup : waiting) {
            dropped.push_back(std::exchange(lookup->handler, nullptr));
        }
    }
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
    lookup->port = port;
    if (auto answer = answerAtOnce(host, port, family)) {
        postAnswer(io, std::move(handler), std::move(*answer));
        return lookup;
    }
    const std::shared_ptr<Lookup::Shared> state = lookup->shared;
    const Lookup::Shared::Query query{sameNameKey(host), family};
    bool full = false;
    {
        std::lock_guard lock(state->mutex);
        if (const auto found = state->running.find(query); found != state->running.end()) {
            // Asked for again while its look-up runs: this one waits for the same answer.
            std::erase_if(found->second, [](const auto& waiting) { return !waiting->handler; });
            lookup->handler = std::move(handler);
            found->second.push_back(lookup);
            return lookup;
        }
        full = state->running.size() >= maxRunning;
        if (!full) {
            lookup->handler = std::move(handler);
            state->running[query].push_back(lookup);
        }
    }
    if (full) {
        postAnswer(io, std::move(handler), {boost::asio::error::host_not_found_try_again, {}});
        return lookup;
    }
    try {
        service.startThread([state, query, host] { state->answer(query, lookUp(host, query.second)); });
    } catch (const std::exception& e) {
        // No thread: the place is given back, and the look-up has failed.
        const auto* systemError = dynamic_cast<const std::system_error*>(&e);
        const boost::system::error_code error =
            systemError != nullptr
                ? boost::system::error_code(systemError->code().value(), boost::system::generic_category())
                : boost::system::error_code(boost::asio::error::no_memory);
        state->answer(query, {error, {}});
    }
    return lookup;
}

}  // namespace vantrel
